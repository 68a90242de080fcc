// The settings tab that shows what indexing has done with the library and
// offers the library-wide actions: re-index, rebuild thumbnails, retry failed
// files, and generate or reset AI captions. State in useIndexingTab.
import { type ReactNode } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { saidText } from '../../api/sharedAction';
import { LoadFailed } from '../../components/LoadFailed';
import { labelled } from '../../i18n/punctuation';
import { TierBadge } from '../../components/TierBadge';
import { useTier } from '../../components/tier';
import { CaptionGenerationCard } from '../captions/CaptionGenerationCard';
import { CapabilitiesCard } from './CapabilitiesCard';
import { IndexingActions } from './IndexingActions';
import { IndexingProgressBar, LibraryCounts } from './LibraryCounts';
import { capabilitiesFor, fileNameOf } from './model';
import { useIndexingTab } from './useIndexingTab';

export interface IndexingTabProps {
  /** Opens the models tab at the model-in-memory heading. */
  onOpenModels: () => void;
}

export function IndexingTab({ onOpenModels }: IndexingTabProps) {
  const { t } = useTranslation('settings');
  const { tier, data: tierData, isLoading: tierLoading, error: tierError, refetch: refetchTier } = useTier();
  const tab = useIndexingTab();
  const { status, progress, messages, errors, caption } = tab;

  let header: ReactNode = null;
  if (tab.queuing || progress.working || progress.paused) {
    header = progress.paused ? (
      <span className="flex items-center gap-1.5 text-sm text-text-secondary">
        <span aria-hidden="true">⏸</span>
        {t('indexing.indexingPaused')}
      </span>
    ) : (
      <span className="flex items-center gap-1.5 text-sm text-text-secondary">
        <span className="inline-block h-2 w-2 animate-pulse rounded-full bg-accent" aria-hidden="true" />
        {tab.queuing ? t('indexing.queuing') : t('indexing.indexingProgress', { done: status?.done ?? 0, total: progress.total })}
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

      {/* One line per job; with several, each success is titled with its job (a failure names it already). */}
      <div role="status" className="space-y-1 text-sm text-text-primary empty:hidden">
        {messages.map((m) => (
          <p key={m.id} data-testid="indexing-message" data-job={m.id}>
            {messages.length > 1 && !m.failed ? labelled(saidText(m.job), saidText(m.line)) : saidText(m.line)}
          </p>
        ))}
      </div>

      {/* A failed tier request says nothing about the tier: nothing tier-shaped is shown for it. */}
      {tierData && <CapabilitiesCard capabilities={capabilitiesFor(tier)} collapsed={caption.collapsed} onToggle={caption.toggleCollapsed} onOpenModels={onOpenModels} />}

      <section className="space-y-4">
        <div className="flex flex-wrap items-center gap-3">
          <h3 className="text-lg font-semibold text-text-primary">{t('indexing.library.title')}</h3>
          {header}
        </div>

        {caption.advEnabled === false && (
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

        {tab.readError !== null && (
          <div data-testid="indexing-read-failed">
            <LoadFailed error={tab.readError} onRetry={tab.reloadCounts} />
          </div>
        )}
        <LibraryCounts status={status} libraryCount={tab.libraryCount} tier={tierData ? tier : null} progress={progress} onOpenModels={onOpenModels} />
        <IndexingProgressBar progress={progress} active={tab.active} />
        <IndexingActions
          tab={tab}
          modelsReady={tierData ? tierData.t2.available : null}
          tierError={tierError}
          onRetryTier={() => void refetchTier()}
          onOpenModels={onOpenModels}
        />

        <div data-testid="caption-generation-slot">
          <CaptionGenerationCard />
        </div>
      </section>

      {(errors.length > 0 || tab.errorsError !== null) && (
        <section className="space-y-2" data-testid="indexing-errors">
          <h3 className="text-lg font-semibold text-text-primary">
            {t('indexing.errors.title')} {errors.length > 0 && <span className="text-status-red">({errors.length})</span>}
          </h3>
          {tab.errorsError !== null && (
            <div data-testid="indexing-errors-failed">
              <LoadFailed error={tab.errorsError} onRetry={tab.reloadCounts} />
            </div>
          )}
          {errors.length > 0 && (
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
          )}
        </section>
      )}
    </div>
  );
}
