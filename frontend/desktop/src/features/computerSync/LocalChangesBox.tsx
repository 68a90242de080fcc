import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { pause } from '../../api/pause';
import { SHARED_WORK, saidText, useSharedAction, type Said } from '../../api/sharedAction';
import { useAction, useLatest } from '../../api/useRequest';
import { useRunEnded } from '../../api/useRunEnded';
import { usePolling } from '../../components/usePolling';
import { InlineConfirm } from '../../components/InlineConfirm';
import { LoadFailed } from '../../components/LoadFailed';
import { forceRemoveLocalChanges, revertLocalChanges } from './actions';
import { Refused, refusalLine } from './refusal';
import {
  LOCAL_CHANGES_POLL_MS,
  localChangeSize,
  RESTORE_RECHECK_MS,
  RESTORE_RECHECKS,
  toLocalChanges,
  type LocalChange,
  type LocalChanges,
} from './model';
import { joinList } from '../../i18n/punctuation';

const readLocalChanges = async (signal?: AbortSignal): Promise<LocalChanges> =>
  toLocalChanges(await requestJson('/api/sync/local-changes', { signal }));

/** Items on a Backup Copy that differ from Primary, with restore and removal. */
export function LocalChangesBox({ active }: { active: boolean }) {
  const { t } = useTranslation('devices');
  const [changes, setChanges] = useState<LocalChanges | null>(null);
  // A failed read is said in the box: hiding it would read as "no local changes". `afterRestore`: the
  // read was one of the rechecks after a restore.
  const [readFailure, setReadFailure] = useState<{ reason: string; afterRestore: boolean } | null>(null);
  // A partial removal's line, kept as words so it follows the window's language.
  const [error, setError] = useState<Said | null>(null);
  const [confirmList, setConfirmList] = useState<LocalChange[] | null>(null);
  // When the question closes, the focus goes back on "Remove these items", which it replaced.
  const removeButton = useRef<HTMLButtonElement>(null);
  // A read out when an action begins is dropped: the action's own outcome decides.
  const reads = useLatest('[DevicesPage] local-changes read failed:');
  // The restore and the removal outlive the box: a return finds them running, and a late
  // refusal is said where the user is. The rechecks after a restore are the box's own.
  // The box is drawn only while there are changes to show: otherwise its results are said app-wide.
  const drawn = active && changes !== null && changes.count > 0;
  const restoring = useSharedAction(SHARED_WORK.localChangesRestore, '[DevicesPage] local-changes revert failed:', { showsError: true, drawn });
  const removing = useSharedAction(SHARED_WORK.localChangesRemove, '[DevicesPage] local-changes force-remove failed:', {
    drawn,
    onTold: (told) => {
      if (!told.failed) setError(told.said);
    },
  });
  const rechecks = useAction('[DevicesPage] local-changes recheck failed:', (error) => t('desktopSync.localChanges.recheckFailed', { error }));
  const acting = restoring.busy || removing.busy || rechecks.busy;
  const restoreBusy = restoring.busy || rechecks.busy;
  const shownError = (error && saidText(error)) ?? restoring.error ?? removing.error;

  // What a read's answer shows: the changes, or what failed in their place.
  const shown = useCallback(
    (afterRestore: boolean) => ({
      ok: (next: LocalChanges | null) => {
        setReadFailure(null);
        setChanges(next);
      },
      fail: (reason: string) => {
        setChanges(null);
        setReadFailure({ reason, afterRestore });
      },
    }),
    [],
  );

  const read = useCallback(
    (signal?: AbortSignal) => {
      // The poll's own end (its time limit, its stop) ends the read too.
      signal?.addEventListener('abort', () => reads.cancel(), { once: true });
      return reads.run((own) => readLocalChanges(own), shown(false));
    },
    [reads, shown],
  );

  // A later visit reads once even while an action runs: it shows the box busy.
  const poll = usePolling((signal) => (acting && changes !== null ? undefined : read(signal)), active ? LOCAL_CHANGES_POLL_MS : null, { immediate: false });
  useEffect(() => {
    if (!active) {
      reads.cancel();
      setChanges(null);
      setReadFailure(null);
      return;
    }
    void poll.reload();
  }, [active, poll, reads]);

  // An action another visit started ends here: read what it left.
  const restoredHere = useRunEnded(restoring.busy, () => void read());
  const removedHere = useRunEnded(removing.busy, () => void read());

  const restore = () => {
    if (acting) return;
    reads.cancel();
    setError(null);
    removing.clearError();
    restoredHere();
    void restoring.run(
      async () => {
        await revertLocalChanges({ key: 'devices:desktopSync.localChanges.restoreFailed' });
      },
      {
        describe: refusalLine,
        ok: () =>
          void rechecks.run(
            // Leaving the view ends the rechecks with it.
            async (signal) => {
              let last: LocalChanges | null = null;
              for (let i = 0; i < RESTORE_RECHECKS; i++) {
                if (i > 0) await pause(RESTORE_RECHECK_MS, signal);
                last = await readLocalChanges(signal);
                if (last.count === 0) break;
              }
              return last;
            },
            // What the restore left is unknown after a failed recheck: neither the list from before it nor "no changes".
            shown(true),
          ),
      },
    );
  };

  const remove = (list: LocalChange[]) => {
    if (acting) return;
    reads.cancel();
    setError(null);
    restoring.clearError();
    removedHere();
    void removing.run(
      async () => {
        const out = await forceRemoveLocalChanges(list.map((f) => f.name));
        if (!out.ok) throw new Refused(out.error, { key: 'devices:desktopSync.localChanges.removeFailed' });
        return out.failed;
      },
      {
        describe: refusalLine,
        tell: (failed) => (failed.length > 0 ? { key: 'devices:desktopSync.localChanges.removePartialFailure', values: { names: joinList(...failed) } } : null),
        ok: () => {
          setConfirmList(null);
          void read();
        },
      },
    );
  };

  if (!drawn) {
    if (!active || readFailure === null) return null;
    return (
      <div className="rounded-lg border border-status-yellow/60 bg-status-yellow/10 p-3 text-sm" data-testid="local-changes-box">
        <p className="mb-2 text-text-secondary">{t('desktopSync.localChanges.itemsHeading')}</p>
        <div data-testid="local-changes-read-failed">
          <LoadFailed
            {...(readFailure.afterRestore ? { line: t('desktopSync.localChanges.recheckFailed', { error: readFailure.reason }) } : { error: readFailure.reason })}
            onRetry={() => void poll.reload()}
          />
        </div>
      </div>
    );
  }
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
      {shownError !== null && (
        <p className="mt-2 text-status-red" data-testid="local-changes-error">
          {shownError}
        </p>
      )}
      {confirmList !== null && (
        <InlineConfirm
          title={t('desktopSync.localChanges.removeConfirmTitle', { count: confirmList.length })}
          message={t('desktopSync.localChanges.removeConfirmBody')}
          confirm={removing.busy ? t('desktopSync.localChanges.removing') : t('desktopSync.localChanges.removeConfirmButton')}
          cancel={t('desktopSync.localChanges.removeCancel')}
          destructive
          busy={removing.busy}
          back={() => removeButton.current}
          onConfirm={() => remove(confirmList)}
          onCancel={() => setConfirmList(null)}
          testId="local-changes-confirm"
        >
          <p className="break-all font-mono text-xs">{joinList(...confirmList.map((f) => f.name))}</p>
        </InlineConfirm>
      )}
      <div className="mt-3 flex flex-wrap gap-2">
        <button
          data-destructive
          type="button"
          disabled={acting || confirming}
          onClick={restore}
          className="rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
        >
          {restoreBusy ? t('desktopSync.localChanges.restoring') : t('desktopSync.localChanges.restore')}
        </button>
        {!confirming && changes.files.length > 0 && (
          <button
            data-destructive
            type="button"
            ref={removeButton}
            disabled={acting}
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
