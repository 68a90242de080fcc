// The sync folder (where phones' files go) and changing it: look at the chosen
// folder, confirm, then set it on the server and restart the server behind an overlay.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../api/errorText';
import { requestOk } from '../../api/request';
import { SHARED_WORK, useSharedAction } from '../../api/sharedAction';
import { useServerRead } from '../../api/useServerRead';
import { TimeLimitError, withTimeLimit } from '../../api/timeLimit';
import { callShell } from '../../shell/bridge';
import { chooseFolder } from '../../shell/nativeDialog';
import { commandErrorText } from './connection';
import { fetchDefaultMediaRoot, fetchFreeGB, fetchMediaRoot, fetchSyncedCount, waitForServer } from './storage';

const ALREADY_DEFAULT_MS = 3000;
/** How long each step of a folder change may take before the overlay gives way to the error. */
export const SWITCH_STEP_MS = 10_000;

export interface PendingSwitch {
  path: string;
  freeGB: number | null;
  count: number;
}

/** `refused`: the server did not take the new folder, so nothing changed and nothing restarts. */
export type RestartState = { state: 'idle' } | { state: 'restarting' } | { state: 'failed'; text: string } | { state: 'refused'; text: string };

/** `reloadFolders` reads the folder list again once the server runs on the new folder. */
export function useSyncFolder(reloadFolders: () => Promise<unknown>) {
  const { t } = useTranslation('settings');
  const [mediaRoot, setMediaRoot] = useState<string | null>(null);
  const [freeGB, setFreeGB] = useState<number | null>(null);
  const [defaultRoot, setDefaultRoot] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingSwitch | null>(null);
  // The button that asked; it is disabled while the folder is looked at, so focus has left it.
  const switchOpener = useRef<HTMLElement | null>(null);
  // Looking at the chosen folder before the confirmation: one at a time, its failure said by the
  // button; a later visit finds it running, and a failure after leaving is said where the user is.
  const prepare = useSharedAction(SHARED_WORK.syncFolderPrepare, '[SettingsPage] could not prepare the folder change:', {
    showsError: true,
    describe: (error) => t('syncFolder.prepareFailed', { error }),
  });
  const [restart, setRestart] = useState<RestartState>({ state: 'idle' });
  const [alreadyDefault, setAlreadyDefault] = useState(false);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Each read at mount and on every reconnect, all at once. A failed read keeps what was
  // shown; nothing here is shown as known when it was not read.
  useServerRead('[SettingsPage] sync folder read failed:', (signal) => fetchMediaRoot({ signal }), { ok: setMediaRoot });
  useServerRead('[SettingsPage] free space read failed:', (signal) => fetchFreeGB(undefined, { signal }), { ok: setFreeGB });
  useServerRead('[SettingsPage] default sync folder read failed:', (signal) => fetchDefaultMediaRoot({ signal }), { ok: setDefaultRoot });

  useEffect(
    () => () => {
      if (noticeTimer.current !== null) clearTimeout(noticeTimer.current);
    },
    [],
  );

  // The confirmation opens only in the visit that asked for it.
  const lookAt = (path: string) =>
    prepare.busy
      ? Promise.resolve(false)
      : prepare.run(
          async () => {
            const [gb, count] = await Promise.all([fetchFreeGB(path), fetchSyncedCount()]);
            return { path, freeGB: gb, count };
          },
          { ok: setPending },
        );

  const change = async () => {
    let chosen: unknown;
    try {
      chosen = await chooseFolder({ title: t('syncFolder.folderDialogTitle') });
    } catch (e) {
      console.error('[SettingsPage] folder picker failed:', e);
      return;
    }
    if (typeof chosen !== 'string' || chosen === '') return;
    await lookAt(chosen);
  };

  const resetToDefault = async () => {
    if (!defaultRoot) return;
    if (mediaRoot === defaultRoot) {
      setAlreadyDefault(true);
      if (noticeTimer.current !== null) clearTimeout(noticeTimer.current);
      noticeTimer.current = setTimeout(() => setAlreadyDefault(false), ALREADY_DEFAULT_MS);
      return;
    }
    await lookAt(defaultRoot);
  };

  const switchFolder = async (target: PendingSwitch) => {
    setRestart({ state: 'restarting' });
    const fail = (text: string) => setRestart({ state: 'failed', text });
    // The overlay blocks the window: neither step may keep it up for good.
    const failOn = (e: unknown, text: (e: unknown) => string) => fail(e instanceof TimeLimitError ? t('syncFolder.restart.timeout') : text(e));
    try {
      await requestOk('/api/settings/media-root', { method: 'POST', body: JSON.stringify({ mediaRoot: target.path }), timeLimitMs: SWITCH_STEP_MS });
    } catch (e) {
      // Nothing was changed and nothing restarts: the server's reason, not restart advice.
      console.warn('[SettingsPage] setting the sync folder failed:', e);
      setRestart({ state: 'refused', text: t('syncFolder.changeFailed', { error: errorText(e) }) });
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
    mediaRoot,
    freeGB,
    busy: prepare.busy,
    prepareError: prepare.error,
    alreadyDefault,
    resetDisabled: prepare.busy || !defaultRoot || mediaRoot === defaultRoot,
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
