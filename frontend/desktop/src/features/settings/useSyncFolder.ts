// The sync folder (where phones' files go) and changing it: look at the chosen
// folder, confirm, then set it on the server and restart the server behind an overlay.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useServerEventHandler } from '../../api/events';
import { TimeLimitError, withTimeLimit } from '../../api/timeLimit';
import { callShell } from '../../shell/bridge';
import { chooseFolder } from '../../shell/nativeDialog';
import { commandErrorText } from './connection';
import { fetchDefaultMediaRoot, fetchFreeGB, fetchMediaRoot, fetchSyncedCount, sendExpectingOk, waitForServer } from './storage';
import { messageOf } from './useWatchedFolders';

const ALREADY_DEFAULT_MS = 3000;
/** How long each step of a folder change may take before the overlay gives way to the error. */
export const SWITCH_STEP_MS = 10_000;

export interface PendingSwitch {
  path: string;
  freeGB: number | null;
  count: number;
}

export type RestartState = { state: 'idle' } | { state: 'restarting' } | { state: 'failed'; text: string };

/** `reloadFolders` reads the folder list again once the server runs on the new folder. */
export function useSyncFolder(reloadFolders: () => Promise<unknown>) {
  const { t } = useTranslation('settings');
  const [mediaRoot, setMediaRoot] = useState<string | null>(null);
  const [freeGB, setFreeGB] = useState<number | null>(null);
  const [defaultRoot, setDefaultRoot] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingSwitch | null>(null);
  // The button that asked; it is disabled while the folder is looked at, so focus has left it.
  const switchOpener = useRef<HTMLElement | null>(null);
  const [busy, setBusy] = useState(false);
  const [restart, setRestart] = useState<RestartState>({ state: 'idle' });
  const [alreadyDefault, setAlreadyDefault] = useState(false);
  const mounted = useRef(true);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const refresh = () => {
    const keep = <T,>(p: Promise<T>, set: (v: T) => void) =>
      p.then(
        (v) => mounted.current && set(v),
        () => {},
      );
    keep(fetchMediaRoot(), setMediaRoot);
    keep(fetchFreeGB(), setFreeGB);
    keep(fetchDefaultMediaRoot(), setDefaultRoot);
  };

  useEffect(() => {
    mounted.current = true;
    refresh();
    return () => {
      mounted.current = false;
      if (noticeTimer.current !== null) clearTimeout(noticeTimer.current);
    };
  }, []);

  useServerEventHandler('ws:reconnected', () => refresh());

  const change = async () => {
    let chosen: unknown;
    try {
      chosen = await chooseFolder({ title: t('syncFolder.folderDialogTitle') });
    } catch (e) {
      console.error('[SettingsPage] folder picker failed:', e);
      return;
    }
    if (typeof chosen !== 'string' || chosen === '') return;
    setBusy(true);
    try {
      const [gb, count] = await Promise.all([fetchFreeGB(chosen), fetchSyncedCount()]);
      if (mounted.current) setPending({ path: chosen, freeGB: gb, count });
    } catch (e) {
      console.warn('[SettingsPage] could not prepare the folder change:', messageOf(e));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const resetToDefault = async () => {
    if (!defaultRoot) return;
    if (mediaRoot === defaultRoot) {
      setAlreadyDefault(true);
      if (noticeTimer.current !== null) clearTimeout(noticeTimer.current);
      noticeTimer.current = setTimeout(() => setAlreadyDefault(false), ALREADY_DEFAULT_MS);
      return;
    }
    setBusy(true);
    const [gb, count] = await Promise.all([fetchFreeGB(defaultRoot).catch(() => 0), fetchSyncedCount().catch(() => 0)]);
    if (!mounted.current) return;
    setPending({ path: defaultRoot, freeGB: gb ?? 0, count });
    setBusy(false);
  };

  const switchFolder = async (target: PendingSwitch) => {
    setRestart({ state: 'restarting' });
    const fail = (text: string) => mounted.current && setRestart({ state: 'failed', text });
    // The overlay blocks the window: neither step may keep it up for good.
    const failOn = (e: unknown, text: (e: unknown) => string) => fail(e instanceof TimeLimitError ? t('syncFolder.restart.timeout') : text(e));
    try {
      await withTimeLimit(SWITCH_STEP_MS, (signal) =>
        sendExpectingOk('/api/settings/media-root', { method: 'POST', body: JSON.stringify({ mediaRoot: target.path }), signal }),
      );
    } catch (e) {
      failOn(e, messageOf);
      return;
    }
    try {
      await withTimeLimit(SWITCH_STEP_MS, () => callShell('restart_backend'));
    } catch (e) {
      failOn(e, commandErrorText);
      return;
    }
    if (!(await waitForServer())) {
      fail(t('syncFolder.restart.timeout'));
      return;
    }
    if (!mounted.current) return;
    setMediaRoot(target.path);
    setFreeGB(target.freeGB);
    setRestart({ state: 'idle' });
    reloadFolders().catch(() => {});
  };

  const confirmSwitch = () => {
    if (!pending) return;
    const target = pending;
    setPending(null);
    void switchFolder(target);
  };

  return {
    freeGB,
    busy,
    alreadyDefault,
    resetDisabled: busy || !defaultRoot || mediaRoot === defaultRoot,
    switchOpener,
    change,
    resetToDefault,
    pending,
    cancelSwitch: () => setPending(null),
    confirmSwitch,
    restart,
    dismissRestartFailure: () => setRestart({ state: 'idle' }),
  };
}
