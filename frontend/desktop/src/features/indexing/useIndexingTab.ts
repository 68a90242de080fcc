// The indexing tab's state: the library's counts and failed files (one poll, quicker
// while working, refreshed after events and actions), the caption job, and the
// library-wide actions with their confirmations and result line.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../api/errorText';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toIngestionStatus, type IngestionStatus } from '../../api/records';
import { requestAnyStatus, requestJson, requestOk, serverText } from '../../api/request';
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
  const [queuing, setQueuing] = useState(false);
  const [rebuilding, setRebuilding] = useState(false);
  const [message, setMessage] = useState<Line | null>(null);
  const reindexMessage = useRef(false);
  const [hasPeople, setHasPeople] = useState(false);
  const [active, setActive] = useState(false);
  const [confirming, setConfirming] = useState<Confirmation | null>(null);

  const alive = useRef(true);
  // Answers can overtake each other; an older one never replaces a newer one.
  const statusSeq = useRef(0);
  const statusApplied = useRef(0);

  const readAll = useCallback(async (signal?: AbortSignal) => {
    const seq = ++statusSeq.current;
    try {
      const next = toIngestionStatus(await requestJson('/api/ingestion/status', { signal }));
      if (alive.current && seq > statusApplied.current) {
        statusApplied.current = seq;
        keepStatus(next);
        setStatus(next);
      }
    } catch (e) {
      console.warn('[SETTINGS] ingestion status failed:', e);
      if (alive.current) setStatus((prev) => prev ?? ZERO_STATUS);
    }
    try {
      const list = toErrorEntries(await requestJson('/api/ingestion/queue?status=error&limit=10', { signal }));
      if (alive.current) setErrors(list);
    } catch (e) {
      console.warn('[SETTINGS] indexing error list failed:', e);
    }
    try {
      const n = toLibraryCount(await requestJson('/api/sync/uploaded-count', { signal }));
      if (alive.current) {
        keepLibraryCount(n);
        setLibraryCount(n);
      }
    } catch (e) {
      console.warn('[SETTINGS] library count failed:', e);
      if (alive.current) setLibraryCount((prev) => prev ?? 0);
    }
  }, []);

  // The status reads are one poll: at mount, every 10 s, every 3 s more while working, and
  // after events and actions; they never overlap and each gives up in time.
  const statusPoll = usePolling((signal) => readAll(signal), REFRESH_MS);
  const refresh = statusPoll.reload;
  const caption = useCaptionJob();
  const { readAdvanced } = caption;

  const checkPeople = useCallback(async () => {
    try {
      const raw = await requestJson('/api/faces/profiles?exists=1');
      if (alive.current) setHasPeople(isPlainObject(raw) && raw.hasProfiles === true);
    } catch (e) {
      console.warn('[SETTINGS] people profile check failed:', e);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void checkPeople();
    return () => {
      alive.current = false;
    };
  }, [checkPeople]);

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

  const reindex = async () => {
    setQueuing(true);
    setActive(true);
    show(null);
    setConfirming(null);
    try {
      const raw = await requestJson('/api/ingestion/reindex-all', { method: 'POST' });
      const queued = countField(raw, 'queued');
      if (queued > 0 && alive.current) show({ key: 'indexing.queuedForReindex', values: { count: queued } }, true);
      await refresh();
    } catch (e) {
      if (alive.current) show({ text: errorText(e) });
    } finally {
      if (alive.current) setQueuing(false);
    }
  };

  const rebuildThumbs = async () => {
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
    if (!ok || !alive.current) return;
    setRebuilding(true);
    show(null);
    try {
      const raw = await requestJson('/api/ingestion/regen-thumbs?force=1', { method: 'POST' });
      if (alive.current) show({ key: 'indexing.thumbs.rebuilt', values: { regenerated: countField(raw, 'regenerated') } });
      await refresh();
    } catch (e) {
      if (alive.current) show({ text: errorText(e) });
    } finally {
      if (alive.current) setRebuilding(false);
    }
  };

  const retryFailed = async () => {
    try {
      const raw = await requestJson('/api/ingestion/retry-failed', { method: 'POST' });
      if (alive.current) show({ key: 'captioning.retry.done', values: { count: countField(raw, 'queued') } });
      await refresh();
    } catch (e) {
      if (alive.current) show({ text: errorText(e) });
    }
  };

  const generateCaptions = async () => {
    try {
      const res = await requestAnyStatus('/api/advanced-model/captioning/start', { method: 'POST' });
      // A refused start (no model loaded, a job already running) must not read as started.
      if (!res.ok) throw new Error(await refusalText(res));
    } catch (e) {
      if (alive.current) show({ text: errorText(e) });
      return;
    }
    if (!alive.current) return;
    show({ key: 'captioning.started' });
    caption.setRunning(true);
    setConfirming(null);
  };

  const resetCaptions = async () => {
    show(null);
    if (caption.paused) {
      try {
        await requestOk('/api/advanced-model/captioning/stop', { method: 'POST' });
      } catch {
        // the reset below goes ahead either way
      }
      caption.setRunning(false);
      caption.setPaused(false);
    }
    try {
      const raw = await requestJson('/api/ingestion/reset-captioning', { method: 'POST' });
      if (alive.current) {
        show({ key: 'captioning.reset.done', values: { captions: countField(raw, 'captionsCleared'), tags: countField(raw, 'tagsCleared') } });
      }
      await refresh();
    } catch (e) {
      if (alive.current) show({ text: errorText(e) });
    } finally {
      if (alive.current) setConfirming(null);
    }
  };

  const confirm = () => void (confirming === 'reindex' ? reindex() : confirming === 'enrich' ? generateCaptions() : resetCaptions());

  return {
    status,
    libraryCount,
    errors,
    progress,
    active,
    queuing,
    rebuilding,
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
