import clsx from 'clsx';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ApiError } from '../../api/client';
import { errorText } from '../../api/errorText';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { usePolling } from '../../components/usePolling';
import { useServerEventHandler } from '../../api/events';
import { toIngestionStatus } from '../../api/records';
import { TierBadge } from '../../components/TierBadge';
import { useTier, type Tier } from '../../components/tier';
import { confirmModelDownload } from '../../components/confirmModelDownload';
import { AdvancedModel } from './AdvancedModel';
import { completionErrors } from './advancedState';
import {
  TIER1_COLLAPSED_KEY,
  TIER2_COLLAPSED_KEY,
  companionOf,
  defaultCollapsed,
  formatModelSize,
  hasCompanion,
  isComplete,
  presentCount,
  progressText,
  readCollapsed,
  rowText,
  toDownloadProgress,
  toModelList,
  writeCollapsed,
  type DownloadProgress,
  type ModelEntry,
} from './modelFiles';

export const DOWNLOAD_POLL_MS = 5000;

// The last list outlives the tab, so coming back shows it at once.
let lastModels: ModelEntry[] | null = null;

export function resetModelsTabForTests(): void {
  lastModels = null;
}

const postJson = (path: string) => requestJson(path, { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });

export function ModelsTab() {
  const { t } = useTranslation('settings');
  const { tier, data: tierData, isLoading: tierLoading } = useTier();
  const [models, setModels] = useState<ModelEntry[]>(() => lastModels ?? []);
  const [loading, setLoading] = useState(lastModels === null);
  const [fetchError, setFetchError] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [actionMessage, setActionMessage] = useState<string | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [processing, setProcessing] = useState(false);
  const [lastProgress, setLastProgress] = useState<DownloadProgress | null>(null);
  const [stored1, setStored1] = useState(() => readCollapsed(TIER1_COLLAPSED_KEY));
  const [stored2, setStored2] = useState(() => readCollapsed(TIER2_COLLAPSED_KEY));
  const rememberedTier = useRef<Tier | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const keep = (list: ModelEntry[]) => {
    lastModels = list;
    setModels(list);
  };

  const reload = useCallback(async () => {
    try {
      const list = toModelList(await requestJson('/api/models'));
      if (!mounted.current) return;
      keep(list);
      setFetchError(null);
    } catch (e) {
      if (mounted.current) setFetchError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void (async () => {
      try {
        const list = toModelList(await requestJson('/api/models'));
        if (!mounted.current) return;
        keep(list);
        setFetchError(null);
        if (isComplete(list)) setDownloading(false);
      } catch (e) {
        if (mounted.current) setFetchError(errorText(e));
      }
      if (mounted.current) setLoading(false);
    })();
  }, []);

  const checkProcessing = useCallback(async () => {
    try {
      const s = toIngestionStatus(await requestJson('/api/ingestion/status'));
      if (mounted.current) setProcessing(s.queued + s.thumbnailed + s.processing > 0);
    } catch {
      // keep what we knew
    }
  }, []);

  useEffect(() => {
    void checkProcessing();
  }, [checkProcessing]);

  useServerEventHandler('ws:reconnected', () => void reload());
  useServerEventHandler('ingestion:progress', () => void checkProcessing());
  useServerEventHandler('ingestion:complete', () => void checkProcessing());
  useServerEventHandler<unknown>('model:download-progress', (payload) => {
    const p = toDownloadProgress(payload);
    setLastProgress(p);
    if (p.status === 'downloading') setDownloading(true);
  });
  useServerEventHandler<unknown>('model:download-complete', (payload) => {
    setDownloading(false);
    void reload();
    const errors = completionErrors(payload);
    setActionMessage(errors > 0 ? t('advancedModel.download.finishedWithErrors', { count: errors }) : null);
  });

  usePolling(
    async (signal) => {
      try {
        const list = toModelList(await requestJson('/api/models', { signal }));
        if (!mounted.current || signal.aborted) return;
        keep(list);
        if (isComplete(list)) {
          setDownloading(false);
          setActionMessage(null);
        }
      } catch {
        // the next poll or the completion event will tell
      }
    },
    downloading ? DOWNLOAD_POLL_MS : null,
    { immediate: false },
  );

  // A new tier brings both sections back to its defaults.
  useEffect(() => {
    if (!tierData) return;
    const before = rememberedTier.current;
    rememberedTier.current = tierData.tier;
    if (before !== null && before !== tierData.tier) {
      writeCollapsed(TIER1_COLLAPSED_KEY, null);
      writeCollapsed(TIER2_COLLAPSED_KEY, null);
      setStored1(null);
      setStored2(null);
    }
  }, [tierData]);

  const collapsed1 = stored1 ?? defaultCollapsed(1, tier);
  const collapsed2 = stored2 ?? defaultCollapsed(2, tier);
  const toggle1 = () => {
    writeCollapsed(TIER1_COLLAPSED_KEY, !collapsed1);
    setStored1(!collapsed1);
  };
  const toggle2 = () => {
    writeCollapsed(TIER2_COLLAPSED_KEY, !collapsed2);
    setStored2(!collapsed2);
  };

  const downloadMissing = async () => {
    const ok = await confirmModelDownload(t, t('common:action.cancel'));
    if (!ok || !mounted.current) return;
    setDownloading(true);
    setActionMessage(null);
    try {
      await postJson('/api/ingestion/download-models');
    } catch (e) {
      if (!mounted.current) return;
      // 409: a download already runs; its events and the poll carry on. Judged by
      // the status, so an error text that merely mentions 409 is still shown.
      const conflict = e instanceof ApiError ? e.status === 409 : String(e instanceof Error ? e.message : e).includes('409');
      if (conflict) return;
      setDownloading(false);
      setActionMessage(errorText(e));
    }
  };

  const deleteAll = async () => {
    setDeleting(true);
    setActionMessage(null);
    try {
      await postJson('/api/ingestion/delete-models');
      await reload();
      if (mounted.current) setConfirmOpen(false);
    } catch (e) {
      if (mounted.current) setActionMessage(errorText(e));
    }
    if (mounted.current) setDeleting(false);
  };

  const complete = isComplete(models);
  const present = presentCount(models);
  const total = models.length > 0 ? models.length : (tierData?.t2.modelsTotal ?? 0);
  const listLoaded = !loading && fetchError === null;
  const t3 = tierData?.t3;

  return (
    <div className="max-w-3xl space-y-6" data-testid="models-tab">
      <header className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-lg font-semibold text-text-primary">{t('models.title')}</h2>
          <p className="text-sm text-text-secondary">{t('models.description')}</p>
        </div>
        {!tierLoading && tierData && <TierBadge tier={tierData.tier} capabilities={tierData.capabilities} />}
      </header>

      <section className="rounded-lg border border-border p-4" data-testid="tier1-section" data-collapsed={String(collapsed1)}>
        <button
          type="button"
          data-testid="tier1-toggle"
          aria-expanded={!collapsed1}
          onClick={toggle1}
          className="flex w-full items-center gap-2 text-left"
        >
          <span aria-hidden="true" className="w-3 text-xs text-text-tertiary">
            {collapsed1 ? '▶' : '▼'}
          </span>
          <span className="flex-1 font-medium text-text-primary">{t('models.tier1.title')}</span>
          <span className="text-sm text-status-green" data-testid="tier1-active-indicator">
            {t('models.tier1.activeBadge')}
          </span>
        </button>
        <div hidden={collapsed1} className="mt-2 space-y-1 pl-5">
          <p className="text-sm text-text-secondary">{t('models.tier1.subtitle')}</p>
          <ul className="text-sm text-text-secondary">
            {(['sync', 'metadata', 'collections'] as const).map((b) => (
              <li key={b} data-tier1-bullet={b}>
                {'• '}
                {t(`models.tier1.bullet.${b}`)}
              </li>
            ))}
          </ul>
        </div>
      </section>

      <section className="rounded-lg border border-border p-4" data-testid="tier2-section" data-collapsed={String(collapsed2)}>
        <div className="flex items-center gap-2">
          <button
            type="button"
            data-testid="tier2-toggle"
            aria-expanded={!collapsed2}
            onClick={toggle2}
            className="flex flex-1 items-center gap-2 text-left"
          >
            <span aria-hidden="true" className="w-3 text-xs text-text-tertiary">
              {collapsed2 ? '▶' : '▼'}
            </span>
            <span className="flex-1">
              <span className="block font-medium text-text-primary">{t('models.tier2.title')}</span>
              {!collapsed2 && <span className="block text-sm text-text-secondary">{t('models.tier2.subtitle')}</span>}
            </span>
            <span
              data-testid="tier2-count"
              data-present={present}
              data-total={total}
              className={clsx('text-sm', complete ? 'text-status-green' : 'text-status-yellow')}
            >
              {t('models.stats.present', { present, total })}
            </span>
          </button>
          {listLoaded && !complete && (
            <button
              type="button"
              data-testid="tier2-download-missing-button"
              disabled={downloading}
              onClick={() => void downloadMissing()}
              className="rounded-md bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover disabled:opacity-60"
            >
              {downloading ? t('models.downloading') : t('models.downloadMissing')}
            </button>
          )}
        </div>
        <div hidden={collapsed2} className="mt-3 space-y-2">
          {fetchError !== null ? (
            <div className="rounded-md border border-status-red/40 bg-status-red/10 p-3 text-sm text-status-red" data-testid="models-tab-fetch-error">
              {fetchError}
            </div>
          ) : loading ? (
            <p className="text-sm text-text-tertiary">{t('models.loading')}</p>
          ) : (
            <>
              {downloading && (
                <div className="flex items-center gap-2 rounded-md bg-accent-subtle p-2 text-sm text-text-primary" data-testid="models-progress">
                  <span className="h-2 w-2 animate-pulse rounded-full bg-accent" aria-hidden="true" />
                  <span className="flex-1">{progressText(t, downloading, lastProgress, models)}</span>
                  {lastProgress?.index !== undefined && lastProgress.total !== undefined && (
                    <span className="text-text-secondary">
                      {lastProgress.index + 1}/{lastProgress.total}
                    </span>
                  )}
                </div>
              )}
              {actionMessage && (
                <p className="text-sm text-status-red" data-testid="models-action-message">
                  {actionMessage}
                </p>
              )}
              <ul className="space-y-1">
                {models.map((m, i) => (
                  <ModelRow key={`${m.id}-${i}`} model={m} downloading={downloading && lastProgress?.status === 'downloading' && lastProgress.filename === m.filename} />
                ))}
              </ul>
              {complete && !confirmOpen && (
                <button
                  type="button"
                  data-testid="tier2-delete-all-button"
                  disabled={processing || deleting}
                  onClick={() => setConfirmOpen(true)}
                  className="rounded-md border border-border px-3 py-1.5 text-sm text-status-red hover:bg-surface-raised disabled:opacity-60"
                >
                  {t('models.tier2.deleteAll')}
                </button>
              )}
              {confirmOpen && (
                <div className="space-y-2 rounded-md border border-status-red/40 bg-status-red/5 p-3 text-sm" data-testid="tier2-delete-confirm">
                  <p className="font-medium text-text-primary">{t('models.tier2.deleteAll.confirm.title')}</p>
                  <p className="text-text-secondary">{t('models.tier2.deleteAll.confirm.body')}</p>
                  {tier === 'advanced' && <p className="text-status-red">{t('models.tier2.deleteAll.confirm.bodyAtAdvanced')}</p>}
                  <div className="flex gap-2">
                    <button
                      type="button"
                      disabled={deleting}
                      onClick={() => setConfirmOpen(false)}
                      className="rounded-md border border-border px-3 py-1.5 hover:bg-surface-raised disabled:opacity-60"
                    >
                      {t('common:action.cancel')}
                    </button>
                    <button
                      type="button"
                      data-testid="tier2-delete-confirm-button"
                      disabled={deleting}
                      onClick={() => void deleteAll()}
                      className="rounded-md bg-status-red px-3 py-1.5 font-medium text-white disabled:opacity-60"
                    >
                      {deleting ? t('models.tier2.deleteAll.confirm.buttonInFlight') : t('models.tier2.deleteAll.confirm.button')}
                    </button>
                  </div>
                </div>
              )}
            </>
          )}
        </div>
      </section>

      <section id="advanced-ai" className="space-y-2 rounded-lg border border-border p-4" data-testid="tier3-section">
        <div className="flex items-center gap-2">
          <h3 className="flex-1 font-medium text-text-primary">{t('models.tier3.title')}</h3>
          {t3?.enabled && (
            <span
              data-testid={t3.modelDownloaded && t3.modelLoaded ? 'tier3-active-indicator' : 'tier3-readiness-indicator'}
              className={clsx('text-sm', t3.modelDownloaded && t3.modelLoaded ? 'text-status-green' : 'text-status-yellow')}
            >
              {t3.modelDownloaded && t3.modelLoaded ? t('models.tier3.readiness.active') : t('models.tier3.readiness.notLoaded')}
            </span>
          )}
        </div>
        <p className="text-sm text-text-secondary">{t('models.tier3.subtitle')}</p>
        <AdvancedModel />
      </section>
    </div>
  );
}

function ModelRow({ model, downloading }: { model: ModelEntry; downloading: boolean }) {
  const { t } = useTranslation('settings');
  const text = rowText(model.id);
  const label = text ? t(text.label) : model.description;
  const main = companionOf(model.id);
  const size = formatModelSize(model.sizeBytes);
  const state = model.present ? 'installed' : 'pending';
  if (main !== null) {
    return (
      <li data-model-id={model.id} data-state={state} data-companion-of={main} className="flex items-center gap-2 pl-6 text-sm text-text-tertiary">
        <span aria-hidden="true">{downloading ? '↓' : '└'}</span>
        <span className="flex-1">{label}</span>
        <span>{size}</span>
        <span>{downloading ? t('models.downloading') : t('models.row.companion')}</span>
      </li>
    );
  }
  return (
    <li
      data-model-id={model.id}
      data-state={state}
      {...(hasCompanion(model.id) ? { 'data-has-companion': 'true' } : {})}
      className="text-sm"
    >
      <div className="flex items-center gap-2">
        <span aria-hidden="true" className={model.present ? 'text-status-green' : 'text-text-tertiary'}>
          {downloading ? '↓' : model.present ? '✓' : '○'}
        </span>
        <span className="flex-1 text-text-primary">{label}</span>
        <span className="text-text-secondary">{size}</span>
        <span className={model.present ? 'text-status-green' : 'text-text-tertiary'}>
          {model.present ? t('models.row.state.installed') : t('models.row.state.pending')}
        </span>
      </div>
      {text?.desc && (
        <p className="pl-6 text-xs text-text-tertiary" data-testid="model-desc">
          {t(text.desc)}
        </p>
      )}
    </li>
  );
}
