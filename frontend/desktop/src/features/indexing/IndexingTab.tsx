// The settings tab that shows what indexing has done with the library and
// offers the library-wide actions: re-index, rebuild thumbnails, retry failed
// files, and generate or reset AI captions.
import clsx from 'clsx';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { errorText } from '../../api/errorText';
import { requestAnyStatus, requestJson, requestOk, serverText } from '../../api/request';
import { usePolling } from '../../components/usePolling';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toIngestionStatus, type IngestionStatus } from '../../api/records';
import { HoverTip } from '../../components/HoverTip';
import { TierBadge } from '../../components/TierBadge';
import { useTier } from '../../components/tier';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';
import { CaptionGenerationCard } from '../captions/CaptionGenerationCard';
import {
  BUSY_REFRESH_MS,
  CAPTION_POLL_MS,
  EVENT_SETTLE_MS,
  REBUILD_CONFIRM_TEXT,
  REFRESH_MS,
  ZERO_STATUS,
  capabilitiesFor,
  captionCompleteMessage,
  countField,
  fileNameOf,
  keepLibraryCount,
  keepStatus,
  keptValues,
  progressOf,
  readCollapsed,
  rebuiltText,
  storeCollapsed,
  toAdvancedRead,
  toCaptionJob,
  toErrorEntries,
  toLibraryCount,
  type ErrorEntry,
  type Message,
} from './model';

type Confirmation = 'reindex' | 'enrich' | 'reset';
/** A catalogue text, or a text that is the same in every language. */
type Line = Message | { text: string };

const card = 'rounded-lg border border-border bg-surface p-4';
const primaryButton =
  'rounded-md bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-50';
const secondaryButton =
  'rounded-md border border-border px-3 py-1.5 text-sm text-text-primary hover:bg-surface-raised disabled:cursor-not-allowed disabled:opacity-50';
const linkButton = 'text-sm font-medium text-accent underline hover:text-accent-hover disabled:cursor-not-allowed disabled:opacity-50';

function StatCard({ testId, value, label, valueClass, dim, children }: { testId?: string; value: ReactNode; label: ReactNode; valueClass?: string; dim?: boolean; children?: ReactNode }) {
  return (
    <div className={clsx(card, 'min-w-[7rem] flex-1', dim && 'opacity-60')} data-testid={testId}>
      <div className={clsx('text-2xl font-semibold tabular-nums', valueClass ?? 'text-text-primary')}>{value}</div>
      <div className="text-sm text-text-secondary">{label}</div>
      {children}
    </div>
  );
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

export interface IndexingTabProps {
  /** Opens the models tab at the model-in-memory heading. */
  onOpenModels: () => void;
}

export function IndexingTab({ onOpenModels }: IndexingTabProps) {
  const { t } = useTranslation('settings');
  const { tier, data: tierData, isLoading: tierLoading } = useTier();

  const [status, setStatus] = useState<IngestionStatus | null>(() => keptValues().status);
  const [libraryCount, setLibraryCount] = useState<number | null>(() => keptValues().libraryCount);
  const [errors, setErrors] = useState<ErrorEntry[]>([]);
  const [queuing, setQueuing] = useState(false);
  const [rebuilding, setRebuilding] = useState(false);
  const [message, setMessage] = useState<Line | null>(null);
  const reindexMessage = useRef(false);
  const [advEnabled, setAdvEnabled] = useState<boolean | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [captionRunning, setCaptionRunning] = useState(false);
  const [captionPaused, setCaptionPaused] = useState(false);
  const [advAnswered, setAdvAnswered] = useState(false);
  const [hasPeople, setHasPeople] = useState(false);
  const [active, setActive] = useState(false);
  const [confirming, setConfirming] = useState<Confirmation | null>(null);
  const [storedCollapsed, setStoredCollapsed] = useState<boolean | null>(readCollapsed);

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

  const readCaptionJob = useCallback(async (signal?: AbortSignal) => {
    try {
      const job = toCaptionJob(await requestJson('/api/advanced-model/captioning', { signal }));
      if (!alive.current) return;
      setCaptionRunning(job.running);
      setCaptionPaused(job.paused);
      setAdvAnswered(true);
    } catch {
      // the job keeps what it was
    }
  }, []);

  const readAdvanced = useCallback(async () => {
    try {
      const adv = toAdvancedRead(await requestJson('/api/advanced-model'));
      if (alive.current) {
        setAdvEnabled(adv.enabled);
        setLoaded(adv.loaded);
      }
    } catch {
      // nothing changes
    }
    await readCaptionJob();
  }, [readCaptionJob]);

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
    void readAdvanced();
    void checkPeople();
    return () => {
      alive.current = false;
    };
  }, [readAdvanced, checkPeople]);

  const progress = progressOf(status ?? ZERO_STATUS);
  const busy = status !== null && (progress.working || progress.paused);
  useEffect(() => {
    if (!busy) return;
    const id = setInterval(() => void statusPoll.join(), BUSY_REFRESH_MS);
    return () => clearInterval(id);
  }, [busy, statusPoll]);

  usePolling((signal) => readCaptionJob(signal), captionRunning ? CAPTION_POLL_MS : null, { immediate: false });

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
    if (reindexMessage.current) {
      reindexMessage.current = false;
      setMessage(null);
    }
  });
  useServerEventHandler('model:loaded', () => setLoaded(true));
  useServerEventHandler('model:unloaded', () => setLoaded(false));
  useServerEventHandler('caption:progress', (raw) => {
    void readAdvanced();
    void refresh();
    setCaptionRunning(true);
    setCaptionPaused(isPlainObject(raw) && raw.status === 'paused');
  });
  useServerEventHandler('caption:complete', (raw) => {
    void readAdvanced();
    void refresh();
    setCaptionRunning(false);
    setCaptionPaused(false);
    reindexMessage.current = false;
    setMessage(captionCompleteMessage(raw));
  });

  // The card follows the caption job until the user picks; a change of the job forgets the pick.
  const seenRunning = useRef<boolean | null>(null);
  useEffect(() => {
    if (!advAnswered) return;
    if (seenRunning.current !== null && seenRunning.current !== captionRunning) {
      storeCollapsed(null);
      setStoredCollapsed(null);
    }
    seenRunning.current = captionRunning;
  }, [advAnswered, captionRunning]);
  const collapsed = storedCollapsed ?? captionRunning;
  const toggleCollapsed = () => {
    storeCollapsed(!collapsed);
    setStoredCollapsed(!collapsed);
  };

  const show = (line: Line | null, isReindex = false) => {
    reindexMessage.current = isReindex;
    setMessage(line);
  };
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
      ok = await nativeConfirm(REBUILD_CONFIRM_TEXT, { okLabel: 'OK', cancelLabel: 'Cancel' });
    } catch (e) {
      await nativeErrorMessage(e);
      return;
    }
    if (!ok || !alive.current) return;
    setRebuilding(true);
    show(null);
    try {
      const raw = await requestJson('/api/ingestion/regen-thumbs?force=1', { method: 'POST' });
      if (alive.current) show({ text: rebuiltText(countField(raw, 'regenerated')) });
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
    setCaptionRunning(true);
    setConfirming(null);
  };

  const resetCaptions = async () => {
    show(null);
    if (captionPaused) {
      try {
        await requestOk('/api/advanced-model/captioning/stop', { method: 'POST' });
      } catch {
        // the reset below goes ahead either way
      }
      setCaptionRunning(false);
      setCaptionPaused(false);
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

  const lineText = (line: Line) => ('text' in line ? line.text : t(line.key, line.values));
  const capabilities = capabilitiesFor(tier);
  const modelsReady = tierData?.t2.available === true;
  const canReindex = modelsReady && !progress.working && !queuing;
  const indexedLabel = tier === 'basic' ? t('indexing.cards.indexedBasic') : t('indexing.cards.indexedAi');
  const pending = status ? status.queued + status.thumbnailed + status.processing : 0;

  let header: ReactNode = null;
  if (queuing || progress.working || progress.paused) {
    header = progress.paused ? (
      <span className="flex items-center gap-1.5 text-sm text-text-secondary">
        <span aria-hidden="true">⏸</span>
        {t('indexing.indexingPaused')}
      </span>
    ) : (
      <span className="flex items-center gap-1.5 text-sm text-text-secondary">
        <span className="inline-block h-2 w-2 animate-pulse rounded-full bg-accent" aria-hidden="true" />
        {queuing ? t('indexing.queuing') : t('indexing.indexingProgress', { done: status?.done ?? 0, total: progress.total })}
      </span>
    );
  }

  return (
    <div className="space-y-6" data-testid="indexing-tab">
      <header>
        <div className="flex items-center gap-3">
          <h2 className="text-xl font-semibold text-text-primary">{t('indexing.title')}</h2>
          {!tierLoading && tierData && <TierBadge tier={tierData.tier} capabilities={tierData.capabilities} />}
        </div>
        <p className="text-sm text-text-secondary">{t('indexing.description')}</p>
      </header>

      {message && (
        <p className="text-sm text-text-primary" data-testid="indexing-message" role="status">
          {lineText(message)}
        </p>
      )}

      {/* A failed tier request says nothing about the tier: nothing tier-shaped is shown for it. */}
      {tierData && (
        <section className={card} data-testid="indexing-capabilities-card" data-collapsed={collapsed ? 'true' : 'false'}>
          <button
            type="button"
            className="flex w-full items-center gap-2 text-left text-base font-semibold text-text-primary"
            data-testid="indexing-capabilities-toggle"
            aria-expanded={!collapsed}
            onClick={toggleCollapsed}
          >
            <span aria-hidden="true">{collapsed ? '▶' : '▼'}</span>
            {t('indexing.capabilities.title')}
            {collapsed && (
              <span className="ml-2 flex gap-1" data-testid="capabilities-dot-summary">
                {capabilities.map((c) => (
                  <span
                    key={c.key}
                    className={clsx('inline-block h-2 w-2 rounded-full', c.active ? 'bg-status-green' : 'bg-status-grey')}
                    data-capability-dot={c.key}
                    data-active={c.active ? 'true' : 'false'}
                    title={t(c.label)}
                  />
                ))}
              </span>
            )}
          </button>
          <ul className={clsx('mt-3 space-y-2', collapsed && 'hidden')}>
            {capabilities.map((c) => (
              <li key={c.key} className="flex items-start gap-2" data-capability={c.key} data-active={c.active ? 'true' : 'false'}>
                <span className={clsx('mt-1.5 inline-block h-2 w-2 shrink-0 rounded-full', c.active ? 'bg-status-green' : 'bg-status-grey')} aria-hidden="true" />
                <div className="min-w-0">
                  <div className="text-sm font-medium text-text-primary">{t(c.label)}</div>
                  {c.active ? (
                    <div className="text-sm text-text-secondary" data-testid="capability-desc">
                      {t(c.description)}
                    </div>
                  ) : (
                    <div className="flex items-center gap-2 text-sm text-text-tertiary">
                      {c.requires && t(c.requires)}
                      <button type="button" className={linkButton} data-cta="set-up" onClick={onOpenModels}>
                        {t('indexing.capabilities.setUp')}
                      </button>
                    </div>
                  )}
                </div>
              </li>
            ))}
          </ul>
        </section>
      )}

      <section className="space-y-4">
        <div className="flex flex-wrap items-center gap-3">
          <h3 className="text-lg font-semibold text-text-primary">{t('indexing.library.title')}</h3>
          {header}
        </div>

        {advEnabled === false && (
          <p className="text-sm text-text-secondary" data-testid="advanced-model-disabled">
            <Trans t={t} i18nKey="indexing.advancedModelDisabled" components={{ bold: <strong /> }} />
          </p>
        )}

        {status !== null && status.stale_count > 0 && !progress.working && (
          <div className="flex gap-2 rounded-md border border-status-yellow/50 bg-status-yellow/10 p-3 text-sm text-warning-text" data-testid="stale-pipeline">
            <span aria-hidden="true">⚠️</span>
            <div>
              <div className="font-medium">{t('indexing.stalePipeline', { count: status.stale_count })}</div>
              <div>
                <Trans t={t} i18nKey="indexing.stalePipeline.message" components={{ bold: <strong /> }} />
              </div>
            </div>
          </div>
        )}

        {status === null ? (
          <div className="flex flex-wrap gap-3" data-testid="indexing-placeholders">
            {['indexing.cards.library', 'indexing.cards.indexedAi', '', 'indexing.cards.queued', 'indexing.cards.errorsBasic'].map((key, i) => (
              <StatCard key={i} value="—" valueClass="text-text-disabled" label={key ? t(key) : '\u00a0'} dim />
            ))}
          </div>
        ) : (
          <div className="flex flex-wrap gap-3">
            <StatCard testId="card-library" value={libraryCount ?? 0} label={t('indexing.cards.library')} />
            {tierData && <StatCard testId={tier === 'basic' ? 'card-indexed-basic' : 'card-indexed-ai'} value={status.done} label={indexedLabel} />}
            {tierData && tier !== 'advanced' && status.enriched > 0 && (
              <StatCard testId="card-captioned-paused" value={status.enriched} label={t('indexing.cards.captioned')}>
                <button type="button" className={linkButton} onClick={onOpenModels}>
                  {t('indexing.cards.captionedPaused')}
                </button>
              </StatCard>
            )}
            {tierData && tier === 'standard' && status.enriched === 0 && (
              <StatCard testId="card-captioned-disabled" value="0" label={t('indexing.cards.captionedDisabled')} dim>
                <button type="button" className={linkButton} onClick={onOpenModels}>
                  {t('indexing.cards.captionedSetUp')}
                </button>
              </StatCard>
            )}
            {tierData && tier === 'advanced' && (
              <StatCard
                testId="card-captioned"
                value={status.enriched}
                valueClass={status.enriched > 0 ? 'text-accent' : undefined}
                label={t('indexing.cards.captioned')}
              />
            )}
            <StatCard
              testId="card-queued"
              value={pending}
              valueClass={progress.paused ? 'text-status-grey' : 'text-status-yellow'}
              label={t('indexing.cards.queued')}
            />
            <StatCard
              testId="card-errors"
              value={status.errors}
              valueClass={status.errors > 0 ? 'text-status-red' : undefined}
              label={tierData && tier !== 'basic' ? t('indexing.cards.errorsFull') : t('indexing.cards.errorsBasic')}
            />
          </div>
        )}

        {progress.total > 0 && (progress.working || active) && !progress.paused && (
          <div data-testid="indexing-progress">
            <div className="h-2 overflow-hidden rounded-full bg-surface-raised">
              <div className="h-full bg-accent transition-all" style={{ width: `${progress.percent}%` }} />
            </div>
            <p className="mt-1 text-sm text-text-secondary">{t('indexing.progress', { pct: progress.percent })}</p>
          </div>
        )}

        <div className="flex flex-wrap items-center gap-2" data-testid="indexing-actions">
          <HoverTip text={modelsReady ? t('indexing.tooltips.reindexLibrary') : t('indexing.tooltips.reindexDisabled')} disabledCapture={!canReindex}>
            <button type="button" className={primaryButton} data-testid="action-reindex" disabled={!canReindex} onClick={openReindex}>
              {t('indexing.reindexLibrary')}
            </button>
          </HoverTip>
          <HoverTip text={t('indexing.tooltips.rebuildThumbs')} disabledCapture={rebuilding || progress.working}>
            <button
              type="button"
              className={secondaryButton}
              data-testid="action-rebuild-thumbs"
              disabled={rebuilding || progress.working}
              onClick={() => void rebuildThumbs()}
            >
              {rebuilding ? t('indexing.thumbs.rebuilding') : t('indexing.thumbs.rebuild')}
            </button>
          </HoverTip>
          {errors.length > 0 && (
            <HoverTip text={t('indexing.tooltips.retryFailed')}>
              <button type="button" className={secondaryButton} data-testid="action-retry-failed" onClick={() => void retryFailed()}>
                {t('indexing.errors.retry', { count: errors.length })}
              </button>
            </HoverTip>
          )}
        </div>

        {advEnabled === true && (
          <div className="space-y-2" data-testid="indexing-actions-captions">
            <h4 className="text-base font-semibold text-text-primary">{t('indexing.captionsGroup.title')}</h4>
            {loaded ? (
              <div className="flex flex-wrap items-center gap-3">
                <HoverTip text={t('indexing.tooltips.startCaptioning')} disabledCapture={captionRunning}>
                  <button
                    type="button"
                    id="generate-captions"
                    className={primaryButton}
                    data-testid="action-captions"
                    disabled={captionRunning}
                    onClick={() => toggleConfirm('enrich')}
                  >
                    {captionRunning ? t('indexing.generatingCaptions') : t('indexing.generateCaptions')}
                  </button>
                </HoverTip>
                <HoverTip text={t('indexing.tooltips.resetCaptioning')} disabledCapture={captionRunning && !captionPaused}>
                  <button
                    type="button"
                    className={linkButton}
                    data-testid="action-reset-captions"
                    disabled={captionRunning && !captionPaused}
                    onClick={() => toggleConfirm('reset')}
                  >
                    {t('indexing.resetCaptions')}
                  </button>
                </HoverTip>
              </div>
            ) : (
              <p className="text-sm text-text-secondary" data-testid="captions-model-not-loaded">
                {t('indexing.modelNotLoaded')}{' '}
                <button type="button" className={linkButton} onClick={onOpenModels}>
                  {t('indexing.modelNotLoaded.link')}
                </button>
              </p>
            )}
          </div>
        )}

        {confirming && (
          <div className={clsx(card, 'space-y-3')} role="alertdialog" data-testid={`confirm-${confirming}`}>
            <p className="text-sm text-text-primary">
              {confirming === 'reindex' ? t('indexing.confirm.reindex') : confirming === 'enrich' ? t('indexing.confirm.captions') : t('indexing.confirm.reset')}
            </p>
            {confirming === 'reindex' && hasPeople && (
              <p className="text-sm text-warning-text" data-testid="reindex-people-warning">
                {t('indexing.confirm.reindexPeople')}
              </p>
            )}
            <div className="flex gap-2">
              <button
                type="button"
                className={primaryButton}
                data-testid="confirm-ok"
                onClick={() => void (confirming === 'reindex' ? reindex() : confirming === 'enrich' ? generateCaptions() : resetCaptions())}
              >
                {t('common:action.confirm')}
              </button>
              <button type="button" className={secondaryButton} onClick={() => setConfirming(null)}>
                {t('common:action.cancel')}
              </button>
            </div>
          </div>
        )}

        <div data-testid="caption-generation-slot">
          <CaptionGenerationCard />
        </div>
      </section>

      {errors.length > 0 && (
        <section className="space-y-2" data-testid="indexing-errors">
          <h3 className="text-lg font-semibold text-text-primary">
            {t('indexing.errors.title')} <span className="text-status-red">({errors.length})</span>
          </h3>
          <ul className="divide-y divide-border rounded-lg border border-border">
            {errors.map((e, i) => (
              <li key={i} className="px-3 py-2 text-sm" data-testid="indexing-error-entry">
                <div className="truncate font-medium text-text-primary" title={e.path}>
                  {fileNameOf(e.path)}
                </div>
                <div className="text-text-secondary">{e.error_msg ?? t('indexing.errors.unknown')}</div>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
