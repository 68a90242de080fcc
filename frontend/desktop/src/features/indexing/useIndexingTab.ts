// The indexing tab's state: the library's counts and failed files (one poll, quicker
// while working, refreshed after events and actions), the caption job, and the
// library-wide actions with their confirmations and result line.
import { useCallback, useEffect, useRef, useState } from 'react';
import { readFailure } from '../../api/readFailure';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toIngestionStatus, type IngestionStatus } from '../../api/records';
import { LONG_REQUEST_TIME_LIMIT_MS, requestAnyStatus, requestJson, requestOk, serverText } from '../../api/request';
import { SHARED_WORK, useSharedAction, type Said, type Told, type Words } from '../../api/sharedAction';
import { useRunEnded } from '../../api/useRunEnded';
import { useLatest } from '../../api/useRequest';
import { usePolling } from '../../components/usePolling';
import i18n from '../../i18n';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';
import {
  BUSY_REFRESH_MS,
  EVENT_SETTLE_MS,
  REFRESH_MS,
  ZERO_STATUS,
  captionCompleteMessage,
  countField,
  keepLibraryCount,
  keepStatus,
  keptValues,
  progressOf,
  toErrorEntries,
  toLibraryCount,
  type ErrorEntry,
} from './model';
import { useCaptionJob } from './useCaptionJob';

export type Confirmation = 'reindex' | 'enrich' | 'reset';
/** A catalogue text, a text that is the same in every language, or a job's failure: said in the language shown. */
export type Line = Said;

/** One job's result line: several jobs that ended while the tab was closed each keep theirs. */
export interface ResultLine {
  /** The job's key: its next result replaces this line. */
  id: string;
  /** The job, said as the line's title when more than one line is shown. */
  job: Words;
  line: Line;
  failed: boolean;
  /** The re-index notice: it goes when indexing completes. */
  untilIndexed: boolean;
}

async function refusalText(res: Response): Promise<string> {
  let body = '';
  try {
    body = (await res.text()).trim();
  } catch {
    body = '';
  }
  return serverText(body) || `HTTP ${res.status}`;
}

// What each finished job says; the keys carry their namespace, as the result may be said off the tab.
const reindexTold = (raw: unknown): Said | null => {
  const queued = countField(raw, 'queued');
  return queued > 0 ? { key: 'settings:indexing.queuedForReindex', values: { count: queued } } : null;
};
// A rebuild the user called off in its box answers null: nothing to say.
const rebuildTold = (raw: unknown): Said | null => {
  if (raw === null) return null;
  const regenerated = countField(raw, 'regenerated');
  return { key: 'settings:indexing.thumbs.rebuilt', values: { regenerated, count: regenerated } };
};
const retryTold = (raw: unknown): Said => ({ key: 'settings:captioning.retry.done', values: { count: countField(raw, 'queued') } });
const resetTold = (raw: unknown): Said => ({
  key: 'settings:captioning.reset.done',
  values: { captions: countField(raw, 'captionsCleared'), tags: countField(raw, 'tagsCleared') },
});

export function useIndexingTab() {
  const [status, setStatus] = useState<IngestionStatus | null>(() => keptValues().status);
  const [libraryCount, setLibraryCount] = useState<number | null>(() => keptValues().libraryCount);
  const [errors, setErrors] = useState<ErrorEntry[]>([]);
  // Why the failed files could not be listed: a count of errors with no list says so, never an empty list.
  const [errorsError, setErrorsError] = useState<string | null>(null);
  // Why the counts could not be read; an unread count is never shown as 0.
  const [statusError, setStatusError] = useState<string | null>(null);
  const [countError, setCountError] = useState<string | null>(null);
  const [messages, setMessages] = useState<ResultLine[]>([]);
  // Null until the check answers: a refused check is not "no people", so the re-index still warns.
  const [hasPeople, setHasPeople] = useState<boolean | null>(null);
  const [active, setActive] = useState(false);
  const [confirming, setConfirming] = useState<Confirmation | null>(null);

  // The reads are one poll: never two out at once, and a fresh one aborts the stale one.
  const readAll = useCallback(async (signal: AbortSignal) => {
    try {
      const next = toIngestionStatus(await requestJson('/api/ingestion/status', { signal }));
      if (signal.aborted) return;
      keepStatus(next);
      setStatus(next);
      setStatusError(null);
    } catch (e) {
      console.warn('[SETTINGS] ingestion status failed:', e);
      const error = readFailure(signal, e);
      if (error === null) return;
      setStatusError(error);
    }
    try {
      const list = toErrorEntries(await requestJson('/api/ingestion/queue?status=error&limit=10', { signal }));
      if (signal.aborted) return;
      setErrors(list);
      setErrorsError(null);
    } catch (e) {
      console.warn('[SETTINGS] indexing error list failed:', e);
      const error = readFailure(signal, e);
      if (error !== null) setErrorsError(error);
    }
    try {
      const n = toLibraryCount(await requestJson('/api/sync/uploaded-count', { signal }));
      if (signal.aborted) return;
      keepLibraryCount(n);
      setLibraryCount(n);
      setCountError(null);
    } catch (e) {
      console.warn('[SETTINGS] library count failed:', e);
      const error = readFailure(signal, e);
      if (error !== null) setCountError(error);
    }
  }, []);

  // The status reads are one poll: at mount, every 10 s (every 3 s while working), and
  // after events and actions; they never overlap and each gives up in time.
  const working = status !== null && (progressOf(status).working || progressOf(status).paused);
  const statusPoll = usePolling((signal) => readAll(signal), working ? BUSY_REFRESH_MS : REFRESH_MS);
  const refresh = statusPoll.reload;
  const caption = useCaptionJob();
  const { readAdvanced } = caption;

  const peopleRead = useLatest('[SETTINGS] people profile check failed:');
  const checkPeople = useCallback(
    () =>
      void peopleRead.run((signal) => requestJson('/api/faces/profiles?exists=1', { signal }), {
        ok: (raw) => setHasPeople(isPlainObject(raw) && raw.hasProfiles === true),
      }),
    [peopleRead],
  );

  useEffect(() => checkPeople(), [checkPeople]);

  // A job's line replaces that job's earlier one and leaves the other jobs' lines.
  const show = (work: { id: string; job: Words }, told: Pick<Told, 'said' | 'failed'> & { job?: Words }, untilIndexed = false) =>
    setMessages((shown) => [
      ...shown.filter((m) => m.id !== work.id),
      { id: work.id, job: told.job ?? work.job, line: told.said, failed: told.failed, untilIndexed },
    ]);
  // Starting a job clears the lines of earlier results.
  const clearMessages = () => setMessages([]);

  // The library-wide jobs outlive the tab: a view of the tab shown later finds them running,
  // and their results are shown here, each on its own line, or said app-wide when the user
  // has left the tab.
  const sayHere = (work: { id: string; job: Words }) => (told: Told) => show(work, told);
  const reindexAction = useSharedAction(SHARED_WORK.reindexLibrary, '[SETTINGS] re-index failed:', {
    onTold: (told) => show(SHARED_WORK.reindexLibrary, told, !told.failed),
  });
  const rebuildAction = useSharedAction(SHARED_WORK.rebuildThumbnails, '[SETTINGS] thumbnail rebuild failed:', { onTold: sayHere(SHARED_WORK.rebuildThumbnails) });
  const retryAction = useSharedAction(SHARED_WORK.retryFailed, '[SETTINGS] retry failed files failed:', { onTold: sayHere(SHARED_WORK.retryFailed) });
  const captionAction = useSharedAction(SHARED_WORK.captions, '[SETTINGS] caption action failed:', { onTold: sayHere(SHARED_WORK.captions) });

  // A job that ended (here or while the tab was closed) changed the counts.
  const jobsBusy = reindexAction.busy || rebuildAction.busy || retryAction.busy || captionAction.busy;
  useRunEnded(jobsBusy, () => void refresh());

  const progress = progressOf(status ?? ZERO_STATUS);

  // A burst of progress and error events causes one refresh after it settles.
  const settleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const refreshSoon = useCallback(() => {
    if (settleTimer.current !== null) clearTimeout(settleTimer.current);
    settleTimer.current = setTimeout(() => {
      settleTimer.current = null;
      void refresh();
    }, EVENT_SETTLE_MS);
  }, [refresh]);
  useEffect(
    () => () => {
      if (settleTimer.current !== null) clearTimeout(settleTimer.current);
    },
    [],
  );

  useServerEventHandler('ingestion:progress', () => {
    setActive(true);
    void readAdvanced();
    refreshSoon();
  });
  useServerEventHandler('ingestion:error', () => refreshSoon());
  useServerEventHandler('ingestion:complete', () => {
    setActive(false);
    void refresh();
    void readAdvanced();
    setMessages((shown) => (shown.some((m) => m.untilIndexed) ? shown.filter((m) => !m.untilIndexed) : shown));
  });
  useServerEventHandler('caption:progress', (raw) => {
    void readAdvanced();
    void refresh();
    caption.setRunning(true);
    caption.setPaused(isPlainObject(raw) && raw.status === 'paused');
  });
  useServerEventHandler('caption:complete', (raw) => {
    void readAdvanced();
    void refresh();
    caption.setRunning(false);
    caption.setPaused(false);
    show(SHARED_WORK.captions, { said: captionCompleteMessage(raw), failed: false });
  });

  const toggleConfirm = (which: Confirmation) => setConfirming((open) => (open === which ? null : which));

  const openReindex = () => {
    if (confirming !== 'reindex') void checkPeople();
    toggleConfirm('reindex');
  };

  // The library-wide jobs are done before the server answers: they get the long time limit.
  const reindex = () => {
    if (reindexAction.busy) return;
    setActive(true);
    clearMessages();
    setConfirming(null);
    void reindexAction.run(
      () => requestJson('/api/ingestion/reindex-all', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }),
      { tell: reindexTold },
    );
  };

  // One rebuild at a time: a second click while one runs (or its box is open) does nothing.
  const rebuildThumbs = () =>
    rebuildAction.run(async () => {
      let ok: boolean;
      try {
        ok = await nativeConfirm(i18n.t('settings:indexing.thumbs.confirm'), {
          okLabel: i18n.t('common:action.ok'),
          cancelLabel: i18n.t('common:action.cancel'),
        });
      } catch (e) {
        await nativeErrorMessage(e);
        return null;
      }
      if (!ok) return null;
      clearMessages();
      return requestJson('/api/ingestion/regen-thumbs?force=1', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
    }, { tell: rebuildTold });

  const retryFailed = () =>
    retryAction.run(() => requestJson('/api/ingestion/retry-failed', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }), {
      tell: retryTold,
    });

  const generateCaptions = () =>
    captionAction.run(
      async () => {
        const res = await requestAnyStatus('/api/advanced-model/captioning/start', { method: 'POST' });
        // A refused start (no model loaded, a job already running) must not read as started.
        if (!res.ok) throw new Error(await refusalText(res));
        caption.setRunning(true);
        setConfirming(null);
      },
      { tell: () => ({ key: 'settings:captioning.started' }) },
    );

  const resetCaptions = () =>
    captionAction.run(
      async () => {
        clearMessages();
        try {
          if (caption.paused) {
            try {
              await requestOk('/api/advanced-model/captioning/stop', { method: 'POST' });
            } catch {
              // the reset below goes ahead either way
            }
            caption.setRunning(false);
            caption.setPaused(false);
          }
          return await requestJson('/api/ingestion/reset-captioning', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
        } finally {
          setConfirming(null);
        }
      },
      { tell: resetTold, job: { key: 'common:work.captionsReset' } },
    );

  const confirm = () => void (confirming === 'reindex' ? reindex() : confirming === 'enrich' ? generateCaptions() : resetCaptions());

  return {
    status,
    libraryCount,
    /** Why the counts shown (or missing) could not be read; null when they were. */
    readError: statusError ?? countError,
    reloadCounts: () => void statusPoll.refresh(),
    errors,
    /** Why the failed files could not be listed; null when they were. */
    errorsError,
    progress,
    active,
    queuing: reindexAction.busy,
    rebuilding: rebuildAction.busy,
    retrying: retryAction.busy,
    /** A caption start or reset is out. */
    captionBusy: captionAction.busy,
    /** The result lines, one per job, in the order they came. */
    messages,
    hasPeople,
    caption,
    confirming,
    toggleConfirm,
    cancelConfirm: () => setConfirming(null),
    confirm,
    openReindex,
    rebuildThumbs,
    retryFailed,
  };
}
