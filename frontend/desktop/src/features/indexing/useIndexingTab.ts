// The indexing tab's state: the library's counts and failed files (one poll, quicker
// while working, refreshed after events and actions), the caption job, and the
// library-wide actions with their confirmations and result line.
import { useCallback, useEffect, useRef, useState } from 'react';
import { readFailure } from '../../api/readFailure';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toIngestionStatus, type IngestionStatus } from '../../api/records';
import { LONG_REQUEST_TIME_LIMIT_MS, requestAnyStatus, requestJson, requestOk, serverText } from '../../api/request';
import { useAction, useLatest } from '../../api/useRequest';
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
  type Message,
} from './model';
import { useCaptionJob } from './useCaptionJob';

export type Confirmation = 'reindex' | 'enrich' | 'reset';
/** A catalogue text, or a text that is the same in every language. */
export type Line = Message | { text: string };

async function refusalText(res: Response): Promise<string> {
  let body = '';
  try {
    body = (await res.text()).trim();
  } catch {
    body = '';
  }
  return serverText(body) || `HTTP ${res.status}`;
}

export function useIndexingTab() {
  const [status, setStatus] = useState<IngestionStatus | null>(() => keptValues().status);
  const [libraryCount, setLibraryCount] = useState<number | null>(() => keptValues().libraryCount);
  const [errors, setErrors] = useState<ErrorEntry[]>([]);
  // Why the counts could not be read; an unread count is never shown as 0.
  const [statusError, setStatusError] = useState<string | null>(null);
  const [countError, setCountError] = useState<string | null>(null);
  const [message, setMessage] = useState<Line | null>(null);
  const reindexMessage = useRef(false);
  const [hasPeople, setHasPeople] = useState(false);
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
      if (!signal.aborted) setErrors(list);
    } catch (e) {
      console.warn('[SETTINGS] indexing error list failed:', e);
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

  // The status reads are one poll: at mount, every 10 s, every 3 s more while working, and
  // after events and actions; they never overlap and each gives up in time.
  const statusPoll = usePolling((signal) => readAll(signal), REFRESH_MS);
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

  const reindexAction = useAction('[SETTINGS] re-index failed:');
  const rebuildAction = useAction('[SETTINGS] thumbnail rebuild failed:');
  const retryAction = useAction('[SETTINGS] retry failed files failed:');
  const captionAction = useAction('[SETTINGS] caption action failed:');

  const progress = progressOf(status ?? ZERO_STATUS);
  const busy = status !== null && (progress.working || progress.paused);
  useEffect(() => {
    if (!busy) return;
    const id = setInterval(() => void statusPoll.join(), BUSY_REFRESH_MS);
    return () => clearInterval(id);
  }, [busy, statusPoll]);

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

  const show = (line: Line | null, isReindex = false) => {
    reindexMessage.current = isReindex;
    setMessage(line);
  };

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
    if (reindexMessage.current) show(null);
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
    show(captionCompleteMessage(raw));
  });

  const toggleConfirm = (which: Confirmation) => setConfirming((open) => (open === which ? null : which));

  const openReindex = () => {
    if (confirming !== 'reindex') void checkPeople();
    toggleConfirm('reindex');
  };

  const said = { fail: (text: string) => show({ text }) };

  // The library-wide jobs are done before the server answers: they get the long time limit.
  const reindex = () =>
    reindexAction.run(async () => {
      setActive(true);
      show(null);
      setConfirming(null);
      const raw = await requestJson('/api/ingestion/reindex-all', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
      const queued = countField(raw, 'queued');
      if (queued > 0) show({ key: 'indexing.queuedForReindex', values: { count: queued } }, true);
      await refresh();
    }, said);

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
        return;
      }
      if (!ok) return;
      show(null);
      const raw = await requestJson('/api/ingestion/regen-thumbs?force=1', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
      show({ key: 'indexing.thumbs.rebuilt', values: { regenerated: countField(raw, 'regenerated') } });
      await refresh();
    }, said);

  const retryFailed = () =>
    retryAction.run(async () => {
      const raw = await requestJson('/api/ingestion/retry-failed', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
      show({ key: 'captioning.retry.done', values: { count: countField(raw, 'queued') } });
      await refresh();
    }, said);

  const generateCaptions = () =>
    captionAction.run(async () => {
      const res = await requestAnyStatus('/api/advanced-model/captioning/start', { method: 'POST' });
      // A refused start (no model loaded, a job already running) must not read as started.
      if (!res.ok) throw new Error(await refusalText(res));
      show({ key: 'captioning.started' });
      caption.setRunning(true);
      setConfirming(null);
    }, said);

  const resetCaptions = () =>
    captionAction.run(async () => {
      show(null);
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
        const raw = await requestJson('/api/ingestion/reset-captioning', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
        show({ key: 'captioning.reset.done', values: { captions: countField(raw, 'captionsCleared'), tags: countField(raw, 'tagsCleared') } });
        await refresh();
      } finally {
        setConfirming(null);
      }
    }, said);

  const confirm = () => void (confirming === 'reindex' ? reindex() : confirming === 'enrich' ? generateCaptions() : resetCaptions());

  return {
    status,
    libraryCount,
    /** Why the counts shown (or missing) could not be read; null when they were. */
    readError: statusError ?? countError,
    reloadCounts: () => void statusPoll.refresh(),
    errors,
    progress,
    active,
    queuing: reindexAction.busy,
    rebuilding: rebuildAction.busy,
    message,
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
