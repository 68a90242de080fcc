import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { Check } from 'lucide-react';
import { apiJson } from '../../api/client';
import { usePolling } from '../../components/usePolling';
import { errorText } from '../../api/errorText';
import { requestJson, requestOk } from '../../api/request';
import { useAction, useLatest } from '../../api/useRequest';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toCaptioningStatus, toIngestionStatus, toServerStatus, type IngestionStatus } from '../../api/records';
import {
  activitySlots,
  aiRows,
  countPollMs,
  ingestionPollMs,
  toRebuildProgress,
  toScanProgress,
  ZERO_INGESTION,
  mergeSyncStats,
  type Captioning,
  type RebuildProgress,
  type ScanProgress,
} from './activityModel';
import { AiProcessingSection } from './AiProcessingSection';
import { DeviceCards } from './DeviceCards';
import { CityNamesNotice } from '../../components/CityNamesNotice';
import { TierBadge } from '../../components/TierBadge';
import { TierPromotionCard } from '../../components/TierPromotionCard';
import { useTier } from '../../components/tier';
import { fetchRecentFiles, type RecentFile, type RecentWindow } from '../recent/recentFiles';
import { RecentFilesSection, SectionHeading } from '../recent/RecentFilesSection';
import { SessionSummaryRow } from '../sync/SessionSummaryRow';
import { toSessionList, type SessionRecord } from '../sync/sessionSummary';
import { DiscoveryWarningCard } from '../warnings/DiscoveryWarningCard';
import { firewallActions } from '../warnings/firewall';
import { LibraryIntegrityCard, SourceHealthCards, WatcherRegistrationCards } from '../warnings/FolderWarningCards';
import { OnboardingChecklist } from '../warnings/OnboardingChecklist';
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
import { useAppStore } from '../../stores/appStore';
import { useChatStore } from '../../stores/chatStore';
import { useDevicesStore } from '../../stores/devicesStore';
import { useSyncStateStore } from '../../stores/syncStateStore';

const RESET_NOTICE_MS = 4_000;
const NO_CAPTIONING: Captioning = { running: false, paused: false, done: 0, total: 0 };

/** The start page: what the system is doing now and what it did lately. */
export function ActivityPage() {
  const { t } = useTranslation('activity');
  const devices = useDevicesStore((s) => s.devices);
  const devicesLoaded = useDevicesStore((s) => s.loaded);
  const syncStates = useSyncStateStore((s) => s.syncStates);
  const onboardingComplete = useAppStore((s) => s.onboardingComplete);
  const tier = useTier();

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
  // Bumped by a reset: answers to requests sent before it are dropped.
  const resetEpoch = useRef(0);
  const [uploadedCount, setUploadedCountState] = useState<number | null>(() => activitySlots.uploadedCount());
  // None until the first list arrives; a failed reload keeps the list shown.
  const [sessions, setSessions] = useState<SessionRecord[] | null>(null);
  const [sessionsError, setSessionsError] = useState<string | null>(null);
  const [captioning, setCaptioning] = useState<Captioning>(NO_CAPTIONING);
  const [modelLoading, setModelLoading] = useState(false);
  const [platform, setPlatform] = useState<string | null>(null);
  const [scan, setScan] = useState<ScanProgress | null>(null);
  const [rebuild, setRebuild] = useState<RebuildProgress | null>(null);
  const retryAction = useAction('[ActivityPage] retry-failed request failed:');
  const fixAction = useAction('[ActivityPage] regen-thumbs failed:', (error) => t('common:error.actionFailed', { error }));
  const platformRead = useLatest('[ActivityPage] advanced model read failed:');
  const captioningRead = useLatest('[ActivityPage] captioning status read failed:');
  const [resetNotice, setResetNotice] = useState(false);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [recent, setRecent] = useState<{ files: RecentFile[]; window: RecentWindow }>({ files: [], window: '24h' });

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
  // Each read is a poll of its own: never two of one kind out at once, and the
  // reloads that events ask for coalesce to one waiting behind the one out.
  const ingestionMs = ingestionPollMs(ingestion);
  const fetchIngestion = usePolling(async (signal) => {
    const epoch = resetEpoch.current;
    try {
      const next = toIngestionStatus(await apiJson('/api/ingestion/status', { signal }));
      if (epoch !== resetEpoch.current || signal.aborted) return;
      setIngestion(next);
    } catch (e) {
      console.warn('[ActivityPage] fetchIngestion failed:', e);
      if (epoch === resetEpoch.current && !signal.aborted && activitySlots.ingestion() === null) setIngestionState(ZERO_INGESTION);
    }
  }, ingestionMs);

  const countMs = countPollMs(scan, syncStates);
  const fetchCount = usePolling(async (signal) => {
    const epoch = resetEpoch.current;
    try {
      const body = await apiJson('/api/sync/uploaded-count', { signal });
      if (epoch !== resetEpoch.current || signal.aborted) return;
      const n = isPlainObject(body) && typeof body.count === 'number' && Number.isFinite(body.count) && body.count >= 0 ? body.count : null;
      if (n === null) throw new Error('uploaded-count answer holds no count');
      setUploadedCount(n);
    } catch (e) {
      console.warn('[ActivityPage] fetchTotalFiles failed:', e);
      if (epoch === resetEpoch.current && !signal.aborted && activitySlots.uploadedCount() === null) setUploadedCountState(0);
    }
  }, countMs);

  const fetchSessions = usePolling(async (signal) => {
    const epoch = resetEpoch.current;
    try {
      const list = toSessionList(await requestJson('/api/sync/history?limit=3', { signal }));
      if (epoch !== resetEpoch.current || signal.aborted) return;
      setSessions(list.slice(0, 3));
      setSessionsError(null);
    } catch (e) {
      console.warn('[ActivityPage] fetchSyncHistory failed:', e);
      if (!signal.aborted) setSessionsError(errorText(e));
    }
  }, null);

  const fetchRecent = usePolling(async (signal) => {
    const epoch = resetEpoch.current;
    try {
      const next = await fetchRecentFiles(Date.now(), signal);
      if (epoch !== resetEpoch.current || signal.aborted) return;
      setRecent(next);
    } catch (e) {
      console.warn('[ActivityPage] fetchRecent failed:', e);
    }
  }, null);

  const fetchStatus = usePolling(async (signal) => {
    const startedAt = Date.now();
    try {
      const raw = await apiJson('/api/status', { signal });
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
  // After a reset or a reconnect the reads that are out are stale: they are sent again.
  useServerEventHandler('debug:reset', () => {
    resetEpoch.current += 1;
    activitySlots.clear();
    setIngestionState(null);
    setUploadedCountState(null);
    setRecent({ files: [], window: 'empty' });
    setSessions([]);
    setResetNotice(true);
    if (resetTimer.current !== null) clearTimeout(resetTimer.current);
    resetTimer.current = setTimeout(() => setResetNotice(false), RESET_NOTICE_MS);
    useChatStore.getState().clearChat();
    void fetchRecent.refresh();
    void fetchIngestion.refresh();
    void fetchCount.refresh();
    void fetchSessions.refresh();
  });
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
  useServerEventHandler('caption:progress', (payload: unknown) => {
    const p = isPlainObject(payload) ? payload : {};
    const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);
    setCaptioning({ running: true, paused: p.status === 'paused', done: n(p.done), total: n(p.total) });
  });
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
    retryAction.run(async () => {
      await requestOk('/api/ingestion/retry-failed', { method: 'POST' });
      await fetchIngestion.refresh();
    });

  const fixThumbnails = () =>
    fixAction.run(async () => {
      await requestOk('/api/ingestion/regen-thumbs', { method: 'POST' });
      await fetchRecent.refresh();
    });

  const firewall = useMemo(() => firewallActions(() => void fetchStatus.refresh()), [fetchStatus]);

  // ---- layout ----------------------------------------------------------------------------
  const phones = devices.filter((d) => !d.forgottenAt);
  const syncing = Object.values(syncStates).some((s) => !s.paused);
  const header = (
    <header className="flex flex-wrap items-center gap-3">
      <h1 className="text-2xl font-semibold">{t('title')}</h1>
      <div className="ml-auto flex items-center gap-2">
        {role === 'primary' && (
          <span
            className="flex items-center gap-1 rounded-full border border-border px-2.5 py-0.5 text-xs text-text-secondary"
            data-testid="activity-primary-role-chip"
          >
            <Check className="h-3 w-3" aria-hidden="true" />
            {t('desktopSync.primaryNotice.title')} · {t('desktopSync.primaryNotice.compactDescription')}
          </span>
        )}
        {!tier.isLoading && <TierBadge tier={tier.tier} capabilities={tier.data?.capabilities} />}
      </div>
    </header>
  );

  const backupNotice = role === 'replica' && (
    <section className="rounded-lg border border-accent/40 bg-accent-subtle p-4" data-testid="backup-copy-notice">
      <h2 className="text-base font-semibold">{t('desktopSync.backupCopyNotice.title')}</h2>
      <p className="mt-1 text-sm text-text-secondary">{t('desktopSync.backupCopyNotice.description')}</p>
    </section>
  );
  const folderCards = (
    <>
      <WatcherRegistrationCards
        warnings={watchers.list}
        dismissed={watchersDismissed}
        onDismiss={(p) => setWatchersDismissed((d) => new Set(d).add(p))}
      />
      <SourceHealthCards
        warnings={sources.list}
        dismissed={sourcesDismissed}
        onDismiss={(p) => setSourcesDismissed((d) => new Set(d).add(p))}
      />
    </>
  );

  if (!devicesLoaded || ingestion === null || uploadedCount === null) {
    return (
      <div className="space-y-4 p-6" data-testid="activity-loading">
        <h1 className="text-2xl font-semibold">{t('title')}</h1>
        <CityNamesNotice />
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className="h-20 animate-pulse rounded-lg bg-surface-raised" />
        ))}
      </div>
    );
  }

  const ingestionTotal =
    ingestion.queued + ingestion.thumbnailing + ingestion.processing + ingestion.thumbnailed + ingestion.done + ingestion.errors;
  if (phones.length === 0 && uploadedCount === 0 && ingestionTotal === 0) {
    return (
      <div className="space-y-4 p-6" data-testid="activity-empty">
        {header}
        <CityNamesNotice />
        {!onboardingComplete && <OnboardingChecklist />}
        {tier.data && <TierPromotionCard data={tier.data} platform={platform ?? undefined} />}
        {backupNotice}
        {folderCards}
        <div className="grid gap-4 md:grid-cols-2">
          <section className="rounded-lg border border-border bg-surface p-5" aria-labelledby="first-sync-guide-title">
            <div role="img" aria-label={t('empty.diagramLabel')} className="mb-3 text-3xl" >📱 ⇄ 💻</div>
            <h2 id="first-sync-guide-title" className="text-lg font-semibold">
              {t('empty.title')}
            </h2>
            <p className="mt-1 text-sm text-text-secondary">{t('empty.description')}</p>
            <Link to="/devices" className="mt-3 inline-block text-sm text-accent hover:underline">
              {t('empty.goToDevices')}
            </Link>
          </section>
          <section className="rounded-lg border border-border bg-surface p-5" aria-labelledby="local-library-guide-title">
            <div role="img" aria-label={t('empty.localLibrary.diagramLabel')} className="mb-3 text-3xl">📁 → 💻</div>
            <h2 id="local-library-guide-title" className="text-lg font-semibold">
              {t('empty.localLibrary.title')}
            </h2>
            <p className="mt-1 text-sm text-text-secondary">{t('empty.localLibrary.description')}</p>
            <div className="mt-3 flex flex-wrap gap-3 text-sm">
              <Link to="/settings?tab=storage" className="rounded-md bg-accent px-3 py-1 text-white hover:bg-accent-hover">
                {t('empty.localLibrary.addFolder')}
              </Link>
              <Link to="/library" className="text-accent hover:underline">
                {t('empty.localLibrary.allMedia')}
              </Link>
              <Link to="/people" className="text-accent hover:underline">
                {t('empty.localLibrary.people')}
              </Link>
            </div>
          </section>
        </div>
      </div>
    );
  }

  const rows = aiRows({ ingestion, scan, modelLoading, captioning, rebuild });
  const canFixThumbnails = recent.files.some((f) => !f.thumbAvailable && (f.mimeType ?? '').startsWith('image'));
  const discoveryShown = (discovery ?? []).filter(
    (w) => (w.severity === 'blocking' || w.severity === 'warning') && !dismissedCodes.has(w.code),
  );

  return (
    <div className="space-y-6 p-6" data-testid="activity-page">
      {header}
      <div className="space-y-3">
        <CityNamesNotice />
        {!onboardingComplete && <OnboardingChecklist />}
        {tier.data && <TierPromotionCard data={tier.data} platform={platform ?? undefined} />}
        {backupNotice}
        {!integrityDismissed && <LibraryIntegrityCard warning={integrity} onDismiss={() => setIntegrityDismissed(true)} />}
        {folderCards}
        {discoveryShown.map((w) => (
          <DiscoveryWarningCard
            key={w.code}
            warning={w}
            platform={platform}
            onDismiss={dismissCode}
            firewall={w.code === 'FIREWALL_RULE_MISSING' ? firewall : undefined}
          />
        ))}
      </div>

      <section data-testid="activity-devices">
        <SectionHeading>{t('devices.section')}</SectionHeading>
        <DeviceCards devices={devices} syncStates={syncStates} />
      </section>

      <RecentFilesSection files={recent.files} window={recent.window} devices={devices} syncing={syncing} />

      <section>
        <SectionHeading>{t('aiProcessing.section')}</SectionHeading>
        <AiProcessingSection
          rows={rows}
          retryError={retryAction.error}
          retrying={retryAction.busy}
          fixError={fixAction.error}
          fixing={fixAction.busy}
          canFixThumbnails={canFixThumbnails}
          onRetry={() => void retry()}
          onFixThumbnails={() => void fixThumbnails()}
        />
      </section>

      <section data-testid="activity-library">
        <SectionHeading>{t('library.section')}</SectionHeading>
        {uploadedCount === 0 ? (
          <p className="text-sm text-text-secondary">
            {t('library.noFiles')}{' '}
            <Link to="/devices" className="text-accent hover:underline">
              {t('library.goToDevices')}
            </Link>
          </p>
        ) : (
          <p className="flex flex-wrap items-center gap-4 text-sm">
            <span className="tabular-nums" data-testid="library-file-count">
              {t('library.fileCount', { count: uploadedCount })}
            </span>
            <Link to="/library" className="text-accent hover:underline">
              {t('library.browseLibrary')}
            </Link>
            <Link to="/chat" className="text-accent hover:underline">
              {t('library.askAI')}
            </Link>
          </p>
        )}
      </section>

      <section data-testid="sync-history-section">
        <SectionHeading>{t('recentSync.section')}</SectionHeading>
        {resetNotice && (
          <p className="mb-2 text-sm text-text-secondary" role="status">
            {t('syncHistory.resetNotice')}
          </p>
        )}
        {sessionsError !== null && (
          <p role="alert" className="mb-2 text-sm text-status-red" data-testid="recent-sync-error">
            {t('common:error.loadFailed', { error: sessionsError })}
          </p>
        )}
        {sessions === null ? (
          sessionsError === null && <p className="text-sm text-text-secondary">{t('common:state.loading')}</p>
        ) : sessions.length === 0 ? (
          <div className="text-sm">
            <p className="font-medium">{t('syncHistory.noHistoryTitle')}</p>
            <p className="text-text-secondary">{t('syncHistory.noHistoryDescription')}</p>
          </div>
        ) : (
          <ul className="space-y-2">
            {sessions.map((s) => (
              <SessionSummaryRow key={s.id} session={s} />
            ))}
          </ul>
        )}
        <Link to="/sync-history" className="mt-2 inline-block text-sm text-accent hover:underline">
          {t('recentSync.viewAll')}
        </Link>
      </section>
    </div>
  );
}
