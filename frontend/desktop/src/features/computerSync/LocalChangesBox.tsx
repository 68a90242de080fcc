import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { usePolling } from '../../components/usePolling';
import { forceRemoveLocalChanges, revertLocalChanges } from './actions';
import {
  LOCAL_CHANGES_POLL_MS,
  localChangeSize,
  RESTORE_RECHECK_MS,
  RESTORE_RECHECKS,
  toLocalChanges,
  type LocalChange,
  type LocalChanges,
} from './model';

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));
const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const readLocalChanges = async (signal?: AbortSignal): Promise<LocalChanges> =>
  toLocalChanges(await requestJson('/api/sync/local-changes', { signal }));

/** Items on a Backup Copy that differ from Primary, with restore and removal. */
export function LocalChangesBox({ active }: { active: boolean }) {
  const { t } = useTranslation('devices');
  const [changes, setChanges] = useState<LocalChanges | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [restoring, setRestoring] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [confirmList, setConfirmList] = useState<LocalChange[] | null>(null);
  // An answer from before the latest action began is dropped.
  const generation = useRef(0);
  const acting = useRef(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const read = useCallback(async (signal?: AbortSignal) => {
    if (acting.current) return;
    const g = generation.current;
    let next: LocalChanges | null;
    try {
      next = await readLocalChanges(signal);
    } catch (e) {
      console.warn('[DevicesPage] local-changes read failed:', messageOf(e));
      next = null;
    }
    if (mounted.current && g === generation.current && !acting.current) setChanges(next);
  }, []);

  const poll = usePolling((signal) => read(signal), active ? LOCAL_CHANGES_POLL_MS : null, { immediate: false });
  useEffect(() => {
    if (!active) {
      setChanges(null);
      return;
    }
    void poll.reload();
  }, [active, poll]);

  const restore = async () => {
    const g = ++generation.current;
    acting.current = true;
    setRestoring(true);
    setError(null);
    try {
      const failure = await revertLocalChanges(t('desktopSync.localChanges.restoreFailed'));
      if (failure !== null) {
        setError(failure);
        return;
      }
      let last: LocalChanges | null = null;
      for (let i = 0; i < RESTORE_RECHECKS; i++) {
        if (i > 0) await wait(RESTORE_RECHECK_MS);
        if (!mounted.current) return;
        try {
          last = await readLocalChanges();
        } catch (e) {
          console.warn('[DevicesPage] local-changes recheck failed during restore:', messageOf(e));
          last = null;
          break;
        }
        if (last.count === 0) break;
      }
      if (mounted.current && g === generation.current) setChanges(last);
    } catch (e) {
      console.warn('[DevicesPage] local-changes revert failed:', messageOf(e));
    } finally {
      acting.current = false;
      if (mounted.current) setRestoring(false);
    }
  };

  const remove = async (list: LocalChange[]) => {
    ++generation.current;
    acting.current = true;
    setRemoving(true);
    setError(null);
    let reread = false;
    try {
      const out = await forceRemoveLocalChanges(list.map((f) => f.name));
      if (!out.ok) {
        setError(out.error ?? t('desktopSync.localChanges.removeFailed'));
        return;
      }
      setConfirmList(null);
      if (out.failed.length > 0) {
        setError(t('desktopSync.localChanges.removePartialFailure', { names: out.failed.join(', ') }));
      }
      reread = true;
    } catch (e) {
      console.warn('[DevicesPage] local-changes force-remove failed:', messageOf(e));
      setError(t('desktopSync.localChanges.removeFailed'));
    } finally {
      acting.current = false;
      if (mounted.current) setRemoving(false);
    }
    if (reread && mounted.current) await read();
  };

  if (!active || changes === null || changes.count <= 0) return null;
  const confirming = confirmList !== null;

  return (
    <div className="rounded-lg border border-status-yellow/60 bg-status-yellow/10 p-3 text-sm" data-testid="local-changes-box">
      <p className="font-medium text-warning-text" data-testid="local-changes-count">
        {t('desktopSync.localChanges.count', { count: changes.count })}
      </p>
      {changes.files.length > 0 && (
        <>
          <p className="mt-2 text-text-secondary">{t('desktopSync.localChanges.itemsHeading')}</p>
          <ul className="mt-1 max-h-40 overflow-y-auto rounded border border-border bg-surface p-2" data-testid="local-changes-list">
            {changes.files.map((f, i) => (
              <li key={`${i}-${f.name}`} className="flex justify-between gap-3">
                <span className="truncate font-mono text-xs">{f.name}</span>
                <span className="shrink-0 text-xs text-text-secondary">{localChangeSize(f.size)}</span>
              </li>
            ))}
          </ul>
        </>
      )}
      {error !== null && (
        <p className="mt-2 text-status-red" data-testid="local-changes-error">
          {error}
        </p>
      )}
      {confirming ? (
        <div className="mt-3 rounded border border-status-red/60 bg-status-red/10 p-3" data-testid="local-changes-confirm">
          <p className="font-semibold">{t('desktopSync.localChanges.removeConfirmTitle', { count: confirmList.length })}</p>
          <p className="mt-1 break-all font-mono text-xs">{confirmList.map((f) => f.name).join(', ')}</p>
          <p className="mt-2 text-text-secondary">{t('desktopSync.localChanges.removeConfirmBody')}</p>
          <div className="mt-3 flex gap-2">
            <button
              type="button"
              disabled={removing}
              onClick={() => void remove(confirmList)}
              className="rounded-md bg-status-red px-3 py-1 text-white disabled:opacity-50"
            >
              {removing ? t('desktopSync.localChanges.removing') : t('desktopSync.localChanges.removeConfirmButton')}
            </button>
            <button
              type="button"
              disabled={removing}
              onClick={() => setConfirmList(null)}
              className="rounded-md border border-border px-3 py-1 disabled:opacity-50"
            >
              {t('desktopSync.localChanges.removeCancel')}
            </button>
          </div>
        </div>
      ) : null}
      <div className="mt-3 flex flex-wrap gap-2">
        <button
          type="button"
          disabled={restoring || removing || confirming}
          onClick={() => void restore()}
          className="rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
        >
          {restoring ? t('desktopSync.localChanges.restoring') : t('desktopSync.localChanges.restore')}
        </button>
        {!confirming && changes.files.length > 0 && (
          <button
            type="button"
            disabled={restoring}
            onClick={() => setConfirmList(changes.files)}
            className="rounded-md border border-status-red/60 px-3 py-1 text-status-red hover:bg-status-red/10 disabled:opacity-50"
          >
            {t('desktopSync.localChanges.remove')}
          </button>
        )}
      </div>
    </div>
  );
}
