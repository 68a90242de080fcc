import { useEffect, useRef, useState } from 'react';
import { useModalLayer } from '../../components/ModalLayer';
import { useTranslation } from 'react-i18next';
import { apiJson } from '../../api/client';
import { errorText } from '../../api/errorText';
import { useServerEventHandler } from '../../api/events';
import { TimeLimitError, withTimeLimit } from '../../api/timeLimit';
import { callShell, isInShell } from '../../shell/bridge';
import { chooseFolder } from '../../shell/nativeDialog';
import { commandErrorText } from './connection';
import {
  badgeType,
  fetchDefaultMediaRoot,
  fetchDetected,
  fetchFreeGB,
  fetchMediaRoot,
  fetchSyncedCount,
  folderPath,
  formatGB,
  lastSegment,
  parentFolder,
  sendExpectingOk,
  sourceOf,
  toWatchedFolders,
  waitForServer,
  type WatchedFolder,
} from './storage';
import { Toggle } from './Toggle';

const ALREADY_DEFAULT_MS = 3000;
/** How long each step of a folder change may take before the overlay gives way to the error. */
export const SWITCH_STEP_MS = 10_000;

interface PendingSwitch {
  path: string;
  freeGB: number | null;
  count: number;
}

type RestartState = { state: 'idle' } | { state: 'restarting' } | { state: 'failed'; text: string };

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

const BADGE: Record<string, string> = {
  primary: 'bg-accent-subtle text-accent',
  tovrin_backup: 'bg-status-green/10 text-status-green',
  custom: 'bg-surface-raised text-text-secondary',
};

const button = 'rounded-md border border-border px-3 py-1 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50';

export function StorageTab() {
  const { t } = useTranslation('settings');
  const [folders, setFolders] = useState<WatchedFolder[]>([]);
  const [loading, setLoading] = useState(true);
  const [mediaRoot, setMediaRoot] = useState<string | null>(null);
  const [freeGB, setFreeGB] = useState<number | null>(null);
  const [defaultRoot, setDefaultRoot] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingSwitch | null>(null);
  // The button that asked; it is disabled while the folder is looked at, so focus has left it.
  const switchOpener = useRef<HTMLElement | null>(null);
  const [busy, setBusy] = useState(false);
  const [restart, setRestart] = useState<RestartState>({ state: 'idle' });
  const [alreadyDefault, setAlreadyDefault] = useState(false);
  const [newPath, setNewPath] = useState('');
  const [newLabel, setNewLabel] = useState('');
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState('');
  const [detected, setDetected] = useState<string[]>([]);
  const [pauseConfirm, setPauseConfirm] = useState<string | null>(null);
  const [removeConfirm, setRemoveConfirm] = useState<string | null>(null);
  // The folder whose path was clicked and could not be opened, with the shell's reason.
  const [openFailure, setOpenFailure] = useState<{ key: string; text: string } | null>(null);
  const mounted = useRef(true);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const openFolder = (key: string, path: string) => {
    if (!isInShell()) return;
    setOpenFailure(null);
    callShell('open_folder', { path }).catch((e: unknown) => {
      console.error('[SettingsPage] open_folder failed:', e);
      if (mounted.current) setOpenFailure({ key, text: t('sources.openFailed', { error: commandErrorText(e) }) });
    });
  };
  const openFailureFor = (key: string) =>
    openFailure?.key === key && (
      <p role="alert" className="text-xs text-status-red" data-testid="open-folder-failed">
        {openFailure.text}
      </p>
    );

  const loadSources = () => apiJson('/api/sources').then((a) => mounted.current && setFolders(toWatchedFolders(a)));

  const refresh = () => {
    const keep = <T,>(p: Promise<T>, set: (v: T) => void) =>
      p.then(
        (v) => mounted.current && set(v),
        () => {},
      );
    keep(apiJson('/api/sources'), (a) => setFolders(toWatchedFolders(a)));
    keep(fetchMediaRoot(), setMediaRoot);
    keep(fetchFreeGB(), setFreeGB);
    keep(fetchDefaultMediaRoot(), setDefaultRoot);
  };

  useEffect(() => {
    mounted.current = true;
    loadSources()
      .catch(() => {})
      .finally(() => mounted.current && setLoading(false));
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
    loadSources().catch(() => {});
  };

  const confirmSwitch = () => {
    if (!pending) return;
    const target = pending;
    setPending(null);
    void switchFolder(target);
  };

  const replaceFolder = (f: WatchedFolder) => setFolders((list) => list.map((x) => (String(x.id) === String(f.id) ? f : x)));

  const setEnabled = async (folder: WatchedFolder, enabled: boolean) => {
    setPauseConfirm(null);
    try {
      const answer = await apiJson(folderPath(folder.id), { method: 'PATCH', body: JSON.stringify({ enabled }) });
      if (mounted.current) replaceFolder(sourceOf(answer));
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    }
  };

  const remove = async (folder: WatchedFolder) => {
    try {
      await sendExpectingOk(folderPath(folder.id), { method: 'DELETE' });
      if (!mounted.current) return;
      setFolders((list) => list.filter((x) => String(x.id) !== String(folder.id)));
      setRemoveConfirm(null);
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    }
  };

  const browse = async () => {
    let chosen: string | null;
    try {
      chosen = await chooseFolder({ title: t('sources.folderDialogTitle') });
    } catch {
      return;
    }
    if (typeof chosen !== 'string' || chosen === '') return;
    setNewPath(chosen);
    setNewLabel((label) => (label.trim() === '' ? lastSegment(chosen) : label));
  };

  const add = async () => {
    const path = newPath.trim();
    if (path === '') return;
    const label = newLabel.trim();
    setAdding(true);
    setError('');
    try {
      const answer = await apiJson('/api/sources', {
        method: 'POST',
        body: JSON.stringify(label === '' ? { path } : { path, label }),
      });
      const source = sourceOf(answer);
      if (!mounted.current) return;
      setFolders((list) => [...list.filter((x) => String(x.id) !== String(source.id)), source]);
      setNewPath('');
      setNewLabel('');
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    } finally {
      if (mounted.current) setAdding(false);
    }
  };

  const detect = async () => {
    let found: string[];
    try {
      found = await fetchDetected();
    } catch (e) {
      console.warn('[SettingsPage] detecting backup folders failed:', messageOf(e));
      return;
    }
    if (!mounted.current) return;
    setDetected(found);
    if (found.length === 0) setError(t('sources.noTovrinFound'));
  };

  const clear = () => {
    setNewPath('');
    setNewLabel('');
    setError('');
  };

  const resetDisabled = busy || !defaultRoot || mediaRoot === defaultRoot;

  return (
    <div className="max-w-3xl space-y-6" data-testid="storage-tab">
      <header>
        <h2 className="text-xl font-semibold text-text-primary">{t('sources.title')}</h2>
        <p className="mt-1 text-sm text-text-secondary">{t('sources.description')}</p>
      </header>

      {loading ? (
        <p className="text-sm text-text-secondary">{t('sources.loading')}</p>
      ) : (
        <ul className="space-y-3" data-testid="folder-list">
          {folders.map((folder) => {
            const key = String(folder.id);
            const unhealthy = folder.health !== 'available';
            const health = unhealthy && (
              <>
                <span
                  className="rounded bg-status-red/10 px-1.5 py-0.5 text-xs text-status-red"
                  title={folder.last_error}
                  data-testid="folder-health"
                >
                  {t(`devices:sourceHealth.${folder.health}.title`)}
                </span>
              </>
            );
            const healthDescription = unhealthy && (
              <p className="text-xs text-status-red">{t(`devices:sourceHealth.${folder.health}.description`, { label: folder.label })}</p>
            );
            if (folder.type === 'primary') {
              return (
                <li key={key} className="space-y-1 rounded-lg border border-border p-4" data-testid="folder-primary">
                  <div className="flex flex-wrap items-center gap-2">
                    <span className="font-medium text-text-primary">{folder.label}</span>
                    <span className={`rounded px-1.5 py-0.5 text-xs ${BADGE.primary}`}>{t('syncFolder.title')}</span>
                    {health}
                  </div>
                  <button
                    type="button"
                    className="block max-w-full truncate font-mono text-xs text-text-secondary hover:underline"
                    title={t('syncFolder.openInExplorer')}
                    onClick={() => openFolder(key, folder.path)}
                  >
                    {folder.path}
                  </button>
                  {openFailureFor(key)}
                  {freeGB !== null && (
                    <p className="text-xs text-text-tertiary" data-testid="sync-folder-free">
                      {formatGB(freeGB)} GB {t('syncFolder.free')}
                    </p>
                  )}
                  {alreadyDefault && (
                    <p className="text-xs text-accent" data-testid="already-default">
                      {t('sources.alreadyDefault')}
                    </p>
                  )}
                  {healthDescription}
                  <div className="flex gap-2 pt-1">
                    <button
                      type="button"
                      className={button}
                      disabled={resetDisabled}
                      onClick={(e) => {
                        switchOpener.current = e.currentTarget;
                        void resetToDefault();
                      }}
                    >
                      {t('sources.resetToDefault')}
                    </button>
                    <button
                      type="button"
                      className={button}
                      disabled={busy}
                      onClick={(e) => {
                        switchOpener.current = e.currentTarget;
                        void change();
                      }}
                    >
                      {busy ? '…' : t('syncFolder.change')}
                    </button>
                  </div>
                </li>
              );
            }
            const type = badgeType(folder.type);
            return (
              <li key={key} className="space-y-1 rounded-lg border border-border p-4" data-testid="folder-row">
                <div className="flex items-center gap-2">
                  <span className="font-medium text-text-primary">{folder.label}</span>
                  <span className={`rounded px-1.5 py-0.5 text-xs ${BADGE[type]}`}>{t(`sources.type.${type}`)}</span>
                  {health}
                  <span className="flex-1" />
                  <Toggle
                    on={folder.enabled}
                    label={folder.enabled ? t('sources.pause') : t('sources.resume')}
                    title={folder.enabled ? t('sources.pause') : t('sources.resume')}
                    onToggle={() => (folder.enabled ? setPauseConfirm(key) : void setEnabled(folder, true))}
                  />
                  <button
                    type="button"
                    className="px-1 text-text-secondary hover:text-status-red"
                    title={t('sources.remove')}
                    aria-label={t('sources.remove')}
                    onClick={() => setRemoveConfirm(key)}
                  >
                    ✕
                  </button>
                </div>
                <button
                  type="button"
                  className="block max-w-full truncate font-mono text-xs text-text-secondary hover:underline"
                  title={t('sources.openInExplorer')}
                  onClick={() => openFolder(key, folder.path)}
                >
                  {folder.path}
                </button>
                {openFailureFor(key)}
                {healthDescription}
                {pauseConfirm === key && (
                  <InlineConfirm
                    title={t('sources.confirmPause.title', { label: folder.label })}
                    message={t('sources.confirmPause.message')}
                    confirm={t('sources.confirmPause.confirm')}
                    cancel={t('common:action.cancel')}
                    onConfirm={() => void setEnabled(folder, false)}
                    onCancel={() => setPauseConfirm(null)}
                  />
                )}
                {removeConfirm === key && (
                  <InlineConfirm
                    title={t('sources.confirmRemove.title', { label: folder.label })}
                    message={t('sources.confirmRemove.message')}
                    confirm={t('sources.confirmRemove.confirm')}
                    cancel={t('common:action.cancel')}
                    onConfirm={() => void remove(folder)}
                    onCancel={() => setRemoveConfirm(null)}
                  />
                )}
              </li>
            );
          })}
        </ul>
      )}

      {restart.state === 'failed' && (
        <div className="rounded-md border border-status-red/40 bg-status-red/10 p-3 text-sm" data-testid="restart-failed">
          <p className="font-medium text-status-red">{t('syncFolder.restart.failed')}</p>
          <p className="text-text-primary">{restart.text}</p>
          <p className="text-text-secondary">{t('syncFolder.restart.failedHint')}</p>
          <button type="button" className="mt-1 text-accent hover:underline" onClick={() => setRestart({ state: 'idle' })}>
            {t('syncFolder.restart.dismiss')}
          </button>
        </div>
      )}

      {detected.length > 0 && (
        <div className="space-y-1" data-testid="detected-folders">
          <p className="text-sm text-text-secondary">{t('sources.detectedFolders')}</p>
          {detected.map((p) => (
            <button
              key={p}
              type="button"
              className="block max-w-full truncate font-mono text-xs text-accent hover:underline"
              onClick={() => {
                setNewPath(p);
                setNewLabel(t('sources.defaultTovrinLabel'));
              }}
            >
              {p}
            </button>
          ))}
        </div>
      )}

      <section className="space-y-2 rounded-lg border border-border p-4">
        <h3 className="text-base font-medium text-text-primary">{t('sources.addFolder.title')}</h3>
        {error !== '' && (
          <p className="text-sm text-status-red" data-testid="storage-error">
            {error}
          </p>
        )}
        <div className="flex gap-2">
          <input
            value={newPath}
            onChange={(e) => setNewPath(e.target.value)}
            placeholder={t('sources.pathPlaceholder')}
            data-testid="add-folder-path"
            className="min-w-0 flex-1 rounded-md border border-border bg-surface px-2 py-1 font-mono text-sm text-text-primary"
          />
          {newPath !== '' && (
            <button type="button" className="px-1 text-text-secondary" title={t('sources.clear')} aria-label={t('sources.clear')} onClick={clear}>
              ✕
            </button>
          )}
          <button type="button" className={button} onClick={() => void browse()}>
            {t('sources.browse')}
          </button>
        </div>
        <div className="flex gap-2">
          <input
            value={newLabel}
            onChange={(e) => setNewLabel(e.target.value)}
            placeholder={t('sources.labelPlaceholder')}
            data-testid="add-folder-label"
            className="min-w-0 flex-1 rounded-md border border-border bg-surface px-2 py-1 text-sm text-text-primary"
          />
          <button type="button" className={button} disabled={adding || newPath.trim() === ''} onClick={() => void add()}>
            {adding ? t('sources.adding') : t('sources.add')}
          </button>
        </div>
        <button type="button" className="text-sm text-accent hover:underline" onClick={() => void detect()}>
          {t('sources.detectButton')}
        </button>
      </section>

      {pending && (
        <SwitchDialog
          pending={pending}
          onCancel={() => setPending(null)}
          returnFocus={() => switchOpener.current}
          onSwitch={confirmSwitch}
        />
      )}

      {restart.state === 'restarting' && (
        <div className="fixed inset-0 z-50 flex flex-col items-center justify-center gap-3 bg-black/60" data-testid="restart-overlay">
          <span className="h-8 w-8 animate-spin rounded-full border-2 border-white/30 border-t-white" aria-hidden="true" />
          <p className="text-sm text-white">{t('syncFolder.restart.inProgress')}</p>
        </div>
      )}
    </div>
  );
}

function InlineConfirm(p: { title: string; message: string; confirm: string; cancel: string; onConfirm: () => void; onCancel: () => void }) {
  return (
    <div className="mt-2 space-y-2 rounded-md border border-border bg-surface-raised p-3" role="alertdialog" aria-label={p.title}>
      <p className="text-sm font-medium text-text-primary">{p.title}</p>
      <p className="text-xs text-text-secondary">{p.message}</p>
      <div className="flex gap-2">
        <button type="button" className="rounded-md bg-status-red px-3 py-1 text-sm text-white" onClick={p.onConfirm}>
          {p.confirm}
        </button>
        <button type="button" className={button} onClick={p.onCancel}>
          {p.cancel}
        </button>
      </div>
    </div>
  );
}

function SwitchDialog({ pending, onCancel, onSwitch, returnFocus }: { pending: PendingSwitch; onCancel: () => void; onSwitch: () => void; returnFocus: () => HTMLElement | null }) {
  const { t } = useTranslation('settings');
  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onCancel, returnFocus });
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60">
      <div ref={layerRef} role="dialog" aria-modal="true" aria-labelledby="switch-dialog-title" className="w-[480px] max-w-full space-y-3 rounded-lg bg-surface p-5 shadow-xl">
        <h2 id="switch-dialog-title" className="text-lg font-semibold text-text-primary">
          {t('syncFolder.confirm.title')}
        </h2>
        <div>
          <p className="text-xs text-text-tertiary">{t('syncFolder.confirm.newLocation')}</p>
          <p className="break-all font-mono text-sm text-text-primary" data-testid="switch-path">
            {pending.path}
          </p>
        </div>
        <p className="text-sm text-text-secondary">{t('syncFolder.confirm.freeSpace', { gb: formatGB(pending.freeGB ?? 0) })}</p>
        <p className="text-sm text-text-secondary" data-testid="switch-sibling-note">
          {t('syncFolder.confirm.siblingNote', { parent: parentFolder(pending.path) })}
        </p>
        {pending.count > 0 && (
          <div className="rounded-md border border-status-yellow/40 bg-status-yellow/10 p-3 text-sm text-warning-text" data-testid="switch-warning">
            <p>{t('syncFolder.confirm.nonEmptyWarning', { count: pending.count })}</p>
            <p className="mt-1">{t('syncFolder.confirm.nonEmptyDetail')}</p>
          </div>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className={button} onClick={onCancel}>
            {t('syncFolder.confirm.cancel')}
          </button>
          <button type="button" className="rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover" onClick={onSwitch}>
            {t('syncFolder.confirm.switch')}
          </button>
        </div>
      </div>
    </div>
  );
}
