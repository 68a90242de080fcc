// The start page's reads, live events and actions. Each read is a poll of its own:
// never two of one kind out at once, and the reloads that events ask for coalesce
// to one waiting behind the one out.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { usePolling } from '../../components/usePolling';
import { readFailure } from '../../api/readFailure';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson, requestOk } from '../../api/request';
import { SHARED_WORK, useSharedAction } from '../../api/sharedAction';
import { useLatest } from '../../api/useRequest';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toCaptioningStatus, toIngestionStatus, toServerStatus, type IngestionStatus } from '../../api/records';
import {
  activitySlots,
  countPollMs,
  ingestionPollMs,
  mergeSyncStats,
  NO_CAPTIONING,
  toCaptionProgress,
  toRebuildProgress,
  toScanProgress,
  toUploadedCount,
  type Captioning,
  type RebuildProgress,
  type ScanProgress,
} from './activityModel';
import { fetchRecentFiles, type RecentFile, type RecentWindow } from '../recent/recentFiles';
import { toSessionList, type SessionRecord } from '../sync/sessionSummary';
import { firewallActions } from '../warnings/firewall';
import { useDismissedDiscovery } from '../warnings/useDismissedDiscovery';
import {
  applyFolderEvent,
  applyFolderStatus,
  listOf,
  pruneFolders,
  toDiscoveryWarnings,
  toLibraryIntegrityWarning,
  toSourceHealthWarning,
  toWatcherRegistrationWarning,
  type DiscoveryWarning,
  type FolderWarningTrack,
  type LibraryIntegrityWarning,
  type SourceHealthWarning,
  type WatcherRegistrationWarning,
} from '../warnings/warnings';
import { useChatStore } from '../../stores/chatStore';
import type { SyncStates } from '../../stores/syncStateStore';

const RESET_NOTICE_MS = 4_000;

export type Activity = ReturnType<typeof useActivity>;

export function useActivity(syncStates: SyncStates) {
  const [role, setRole] = useState('primary');
  const [discovery, setDiscovery] = useState<DiscoveryWarning[] | null>(null);
  const [integrity, setIntegrity] = useState<LibraryIntegrityWarning | null>(null);
  const [integrityDismissed, setIntegrityDismissed] = useState(false);
  const [watchers, setWatchers] = useState<FolderWarningTrack<WatcherRegistrationWarning>>({ list: [], lastEvent: new Map() });
  const [sources, setSources] = useState<FolderWarningTrack<SourceHealthWarning>>({ list: [], lastEvent: new Map() });
  const [watchersDismissed, setWatchersDismissed] = useState<ReadonlySet<string>>(new Set());
  const [sourcesDismissed, setSourcesDismissed] = useState<ReadonlySet<string>>(new Set());
  const { dismissed: dismissedCodes, dismiss: dismissCode } = useDismissedDiscovery(discovery);

  const [ingestion, setIngestionShown] = useState<IngestionStatus | null>(() => activitySlots.ingestion());
  // Events merge into the newest value, not the one of the last render.
  const ingestionNow = useRef(ingestion);
  const setIngestionState = useCallback((next: IngestionStatus | null) => {
    ingestionNow.current = next;
    setIngestionShown(next);
  }, []);
  const [uploadedCount, setUploadedCountState] = useState<number | null>(() => activitySlots.uploadedCount());
  // None until the first list arrives; a failed reload keeps the list shown.
  const [sessions, setSessions] = useState<SessionRecord[] | null>(null);
  const [sessionsError, setSessionsError] = useState<string | null>(null);
  // Why a read failed; what was shown before stays, and nothing unread shows as zero.
  const [ingestionError, setIngestionError] = useState<string | null>(null);
  const [countError, setCountError] = useState<string | null>(null);
  const [recentError, setRecentError] = useState<string | null>(null);
  const [captioning, setCaptioning] = useState<Captioning>(NO_CAPTIONING);
  const [modelLoading, setModelLoading] = useState(false);
  const [platform, setPlatform] = useState<string | null>(null);
  const [scan, setScan] = useState<ScanProgress | null>(null);
  const [rebuild, setRebuild] = useState<RebuildProgress | null>(null);
  // The same library-wide jobs as the indexing tab's: a run started on either shows on both.
  // This page shows their failures (the retry's under its own heading) but not their successes,
  // which are said app-wide and kept for the indexing tab.
  const retryAction = useSharedAction(SHARED_WORK.retryFailed, '[ActivityPage] retry-failed request failed:', {
    showsError: true,
    describe: (reason) => reason,
  });
  const fixAction = useSharedAction(SHARED_WORK.rebuildThumbnails, '[ActivityPage] regen-thumbs failed:', { showsError: true });
  const platformRead = useLatest('[ActivityPage] advanced model read failed:');
  const captioningRead = useLatest('[ActivityPage] captioning status read failed:');
  const [resetNotice, setResetNotice] = useState(false);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // None until the first list arrives.
  const [recent, setRecent] = useState<{ files: RecentFile[]; window: RecentWindow } | null>(null);

  const setIngestion = useCallback(
    (next: IngestionStatus | null) => {
      activitySlots.setIngestion(next);
      setIngestionState(next);
    },
    [setIngestionState],
  );
  const setUploadedCount = useCallback((next: number | null) => {
    activitySlots.setUploadedCount(next);
    setUploadedCountState(next);
  }, []);

  // ---- reads ------------------------------------------------------------------
  const ingestionMs = ingestionPollMs(ingestion);
  const fetchIngestion = usePolling(async (signal) => {
    try {
      const next = toIngestionStatus(await requestJson('/api/ingestion/status', { signal }));
      if (signal.aborted) return;
      setIngestion(next);
      setIngestionError(null);
    } catch (e) {
      console.warn('[ActivityPage] fetchIngestion failed:', e);
      const error = readFailure(signal, e);
      if (error !== null) setIngestionError(error);
    }
  }, ingestionMs);

  const countMs = countPollMs(scan, syncStates);
  const fetchCount = usePolling(async (signal) => {
    try {
      const body = await requestJson('/api/sync/uploaded-count', { signal });
      if (signal.aborted) return;
      const n = toUploadedCount(body);
      if (n === null) throw new Error('uploaded-count answer holds no count');
      setUploadedCount(n);
      setCountError(null);
    } catch (e) {
      console.warn('[ActivityPage] fetchTotalFiles failed:', e);
      const error = readFailure(signal, e);
      if (error !== null) setCountError(error);
    }
  }, countMs);

  const fetchSessions = usePolling(async (signal) => {
    try {
      const list = toSessionList(await requestJson('/api/sync/history?limit=3', { signal }));
      if (signal.aborted) return;
      setSessions(list.slice(0, 3));
      setSessionsError(null);
    } catch (e) {
      console.warn('[ActivityPage] fetchSyncHistory failed:', e);
      const error = readFailure(signal, e);
      if (error !== null) setSessionsError(error);
    }
  }, null);

  const fetchRecent = usePolling(async (signal) => {
    try {
      const next = await fetchRecentFiles(Date.now(), signal);
      if (signal.aborted) return;
      setRecent(next);
      setRecentError(null);
    } catch (e) {
      console.warn('[ActivityPage] fetchRecent failed:', e);
      const error = readFailure(signal, e);
      if (error !== null) setRecentError(error);
    }
  }, null);

  const fetchStatus = usePolling(async (signal) => {
    const startedAt = Date.now();
    try {
      const raw = await requestJson('/api/status', { signal });
      if (signal.aborted) return;
      const status = toServerStatus(raw);
      setDiscovery(toDiscoveryWarnings(status.discoveryWarnings));
      setRole(status.desktopSyncRole || 'primary');
      setIntegrity(toLibraryIntegrityWarning(status.libraryIntegrityWarning));
      setWatchers((track) =>
        applyFolderStatus(track, listOf(status.watcherRegistrationWarnings, toWatcherRegistrationWarning), startedAt),
      );
      setSources((track) => applyFolderStatus(track, listOf(status.sourceHealthWarnings, toSourceHealthWarning), startedAt));
    } catch {
      // the cards stay as they were
    }
  }, null);

  useEffect(() => {
    void platformRead.run((signal) => requestJson('/api/advanced-model', { signal }), {
      ok: (body) => {
        if (isPlainObject(body) && typeof body.platform === 'string') setPlatform(body.platform);
      },
    });
    void captioningRead.run((signal) => requestJson('/api/advanced-model/captioning', { signal }), {
      ok: (body) => {
        const c = toCaptioningStatus(body);
        if (c.running) setCaptioning({ running: true, paused: c.paused, done: c.done, total: c.total });
      },
    });
  }, [platformRead, captioningRead]);

  useEffect(
    () => () => {
      if (resetTimer.current !== null) clearTimeout(resetTimer.current);
    },
    [],
  );

  // ---- events ---------------------------------------------------------------------
  useServerEventHandler('sync_progress', () => {
    void fetchRecent.reload();
    void fetchSessions.reload();
  });
  useServerEventHandler('sync:done', () => {
    void fetchRecent.reload();
    void fetchIngestion.reload();
    void fetchCount.reload();
    void fetchSessions.reload();
  });
  useServerEventHandler('sync:stats', (payload: unknown) => {
    const merged = mergeSyncStats(ingestionNow.current, payload);
    if (merged) setIngestion(merged);
  });
  useServerEventHandler('ingestion:complete', () => {
    void fetchRecent.reload();
    void fetchIngestion.reload();
  });
  useServerEventHandler('thumbnail:rebuild-progress', (payload: unknown) => {
    const p = toRebuildProgress(payload);
    setRebuild(p);
    if (p?.status === 'done') {
      void fetchRecent.reload();
      void fetchIngestion.reload();
    }
  });
  useServerEventHandler('watcher:discovery-progress', (payload: unknown) => setScan(toScanProgress(payload)));
  // After a reset or a reconnect the reads that are out are stale: each poll aborts its read out (its answer is dropped) and reads again.
  useServerEventHandler('debug:reset', () => {
    activitySlots.clear();
    setIngestionState(null);
    setUploadedCountState(null);
    setIngestionError(null);
    setCountError(null);
    setRecentError(null);
    setRecent({ files: [], window: 'empty' });
    setSessions([]);
    setSessionsError(null);
    setResetNotice(true);
    if (resetTimer.current !== null) clearTimeout(resetTimer.current);
    resetTimer.current = setTimeout(() => setResetNotice(false), RESET_NOTICE_MS);
    useChatStore.getState().clearChat();
    void fetchRecent.refresh();
    void fetchIngestion.refresh();
    void fetchCount.refresh();
    void fetchSessions.refresh();
  });
  // eslint-disable-next-line no-restricted-syntax -- polls: each aborts the read it has out (stale) and reads again, never overlapping itself
  useServerEventHandler('ws:reconnected', () => {
    void fetchCount.refresh();
    void fetchRecent.refresh();
    void fetchIngestion.refresh();
    void fetchStatus.refresh();
    void fetchSessions.refresh();
  });
  useServerEventHandler('system:health', (payload: unknown) => {
    if (isPlainObject(payload) && Array.isArray(payload.discoveryWarnings)) setDiscovery(toDiscoveryWarnings(payload.discoveryWarnings));
  });
  useServerEventHandler('model:loading', () => setModelLoading(true));
  useServerEventHandler('model:loaded', () => setModelLoading(false));
  useServerEventHandler('model:unloaded', () => setModelLoading(false));
  useServerEventHandler('model:load-error', () => setModelLoading(false));
  useServerEventHandler('caption:progress', (payload: unknown) => setCaptioning(toCaptionProgress(payload)));
  useServerEventHandler('caption:complete', () => setCaptioning(NO_CAPTIONING));
  useServerEventHandler('watcher:registration-warning', (payload: unknown) => {
    const w = toWatcherRegistrationWarning(payload);
    if (w) setWatchers((track) => applyFolderEvent(track, w, w.hasRegistrationFailures || w.hasEnumerationFailures, Date.now()));
  });
  useServerEventHandler('source:health-changed', (payload: unknown) => {
    const w = toSourceHealthWarning(payload);
    if (w) setSources((track) => applyFolderEvent(track, w, w.health !== 'available', Date.now()));
  });

  useEffect(() => setWatchersDismissed((d) => pruneFolders(d, watchers.list)), [watchers.list]);
  useEffect(() => setSourcesDismissed((d) => pruneFolders(d, sources.list)), [sources.list]);

  // ---- actions -----------------------------------------------------------------------
  const retry = () =>
    retryAction.run(() => requestOk('/api/ingestion/retry-failed', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }), {
      ok: () => void fetchIngestion.refresh(),
    });

  const fixThumbnails = () =>
    // Thumbnails are made before the server answers: the long limit.
    fixAction.run(() => requestOk('/api/ingestion/regen-thumbs', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }), {
      ok: () => void fetchRecent.refresh(),
    });

  const firewall = useMemo(() => firewallActions(() => void fetchStatus.refresh()), [fetchStatus]);

  return {
    role,
    platform,
    discovery,
    dismissedCodes,
    dismissCode,
    firewall,
    integrity,
    integrityDismissed,
    dismissIntegrity: () => setIntegrityDismissed(true),
    watchers: watchers.list,
    watchersDismissed,
    dismissWatcher: (path: string) => setWatchersDismissed((d) => new Set(d).add(path)),
    sources: sources.list,
    sourcesDismissed,
    dismissSource: (path: string) => setSourcesDismissed((d) => new Set(d).add(path)),
    ingestion,
    ingestionError,
    uploadedCount,
    countError,
    recentError,
    reloadIngestion: () => void fetchIngestion.refresh(),
    reloadCount: () => void fetchCount.refresh(),
    reloadRecent: () => void fetchRecent.refresh(),
    scan,
    rebuild,
    captioning,
    modelLoading,
    recent,
    sessions,
    sessionsError,
    resetNotice,
    retryAction,
    fixAction,
    retry,
    fixThumbnails,
  };
}
