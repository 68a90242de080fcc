import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import clsx from 'clsx';
import type { AiRow } from './activityModel';

function Dot({ pulsing, color = 'bg-accent' }: { pulsing: boolean; color?: string }) {
  return <span className={clsx('inline-block h-2 w-2 shrink-0 rounded-full', color, pulsing && 'animate-pulse')} aria-hidden="true" />;
}

function Bar({ percent, label, testId }: { percent: number; label: string; testId?: string }) {
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      data-testid={testId}
      className="mt-1.5 h-1 w-full overflow-hidden rounded bg-surface-overlay"
    >
      <div className="h-full rounded bg-accent" style={{ width: `${percent}%` }} />
    </div>
  );
}

function Endless({ label }: { label: string }) {
  return (
    <div role="progressbar" aria-label={label} className="relative mt-1.5 h-1 w-full overflow-hidden rounded bg-surface-overlay">
      <div className="absolute inset-y-0 w-1/3 animate-pulse rounded bg-accent" />
    </div>
  );
}

function Track({ testId }: { testId: string }) {
  return <div className="mt-1.5 h-1 w-full rounded bg-surface-overlay/60" data-testid={testId} />;
}

/**
 * The failures of the section's two library-wide jobs. Shown whether or not the rows could be
 * read: the page counts as showing them, so they are not said app-wide.
 */
export function AiJobFailures({ retryError, fixError }: { retryError: string | null; fixError: string | null }) {
  const { t } = useTranslation('activity');
  return (
    <>
      {retryError !== null && (
        <p role="alert" className="text-sm text-status-red" data-testid="retry-error">
          {t('aiProcessing.retryFailed')}
          {retryError !== '' && <span className="block text-xs">{retryError}</span>}
        </p>
      )}
      {fixError !== null && (
        <p role="alert" className="text-sm text-status-red" data-testid="fix-thumbnails-error">
          {fixError}
        </p>
      )}
    </>
  );
}

interface Props {
  rows: AiRow[];
  retrying: boolean;
  fixing: boolean;
  canFixThumbnails: boolean;
  onRetry(): void;
  onFixThumbnails(): void;
}

export function AiProcessingSection({ rows, retrying, fixing, canFixThumbnails, onRetry, onFixThumbnails }: Props) {
  const { t } = useTranslation('activity');
  const details = (
    <Link to="/settings?tab=indexing" className="ml-2 text-xs text-accent hover:underline">
      {t('aiProcessing.viewDetails')}
    </Link>
  );
  return (
    <div className="space-y-3 text-sm" data-testid="ai-processing">
      {rows.map((row) => {
        switch (row.kind) {
          case 'scan':
            return (
              <div key="scan" data-testid="ai-row-scan">
                <p className="flex items-center gap-2">
                  <Dot pulsing />
                  {row.mode === 'percent'
                    ? t('aiProcessing.scanningLibrary', { percent: row.percent, processed: row.processed, discovered: row.discovered })
                    : row.mode === 'count'
                      ? t('aiProcessing.scanningLibraryCount', { processed: row.processed, discovered: row.discovered })
                      : t('aiProcessing.preparingScan')}
                </p>
                {row.mode === 'percent' ? (
                  <Bar percent={row.percent} label={t('aiProcessing.scanningProgressLabel')} />
                ) : (
                  <Endless label={t('aiProcessing.scanningProgressLabel')} />
                )}
              </div>
            );
          case 'loadingModel':
            return (
              <p key="model" className="flex items-center gap-2" data-testid="ai-row-model">
                <Dot pulsing />
                {t('aiProcessing.loadingModel')}
              </p>
            );
          case 'captions':
            return (
              <p key="captions" className="flex items-center gap-2" data-testid="ai-row-captions">
                <Dot pulsing={!row.paused} color={row.paused ? 'bg-status-yellow' : 'bg-accent'} />
                {row.paused
                  ? t('aiProcessing.captionsPaused', { done: row.done, total: row.total })
                  : t('aiProcessing.generatingCaptions', { done: row.done, total: row.total })}
              </p>
            );
          case 'thumbnailRebuild':
            return (
              <div key="rebuild" data-testid="ai-row-rebuild">
                <p>
                  {t('aiProcessing.thumbnailRebuilding', { done: row.done, total: row.total })}
                  {details}
                </p>
                <Bar percent={row.percent} label={t('aiProcessing.thumbnailProgressLabel')} />
              </div>
            );
          case 'thumbnails':
            return (
              <div key="thumbs" data-testid="ai-row-thumbnails">
                <p className={clsx('flex items-center gap-2', row.paused && 'opacity-60')}>
                  <Dot pulsing={!row.paused} />
                  {row.paused
                    ? t('aiProcessing.thumbnailingPausedWithCount', { count: row.count })
                    : t('aiProcessing.preparingThumbnailsWithCount', { count: row.count })}
                </p>
                {row.paused ? <Track testId="thumbnail-paused-track" /> : <Endless label={t('aiProcessing.thumbnailProgressLabel')} />}
              </div>
            );
          case 'indexing':
            return (
              <div key="indexing" data-testid="ai-row-indexing">
                <p>
                  {row.paused
                    ? row.waiting
                      ? t('aiProcessing.indexingPausedWaitingForThumbnails')
                      : t('aiProcessing.indexingPaused')
                    : t('aiProcessing.indexingWithCount', { count: row.count })}
                  {details}
                </p>
                {row.waiting && (
                  <p className="text-xs text-text-tertiary">{t('aiProcessing.indexedCountFlat', { count: row.indexedSoFar })}</p>
                )}
                {row.paused ? <Track testId="indexing-paused-track" /> : <Endless label={t('aiProcessing.indexingProgressLabel')} />}
              </div>
            );
          case 'errors':
            return (
              <p key="errors" className="flex items-center gap-3 text-status-red" data-testid="ai-row-errors">
                <span>
                  {t('aiProcessing.filesFailed', { count: row.count, filesLabel: t('common:count.fileNoun', { count: row.count }) })}
                </span>
                <button
                  type="button"
                  disabled={retrying}
                  onClick={onRetry}
                  className="rounded-md border border-border px-2 py-0.5 text-text-primary hover:bg-surface-raised disabled:opacity-50"
                >
                  {retrying ? t('aiProcessing.retrying') : t('aiProcessing.retry')}
                </button>
              </p>
            );
          case 'allComplete':
            return (
              <p key="done" className="flex items-center gap-3" data-testid="ai-row-complete">
                <span className="text-status-green">{t('aiProcessing.allComplete')}</span>
                {canFixThumbnails && (
                  <button
                    type="button"
                    disabled={fixing}
                    onClick={onFixThumbnails}
                    className="rounded-md border border-border px-2 py-0.5 hover:bg-surface-raised disabled:opacity-50"
                  >
                    {fixing ? t('aiProcessing.fixingThumbs') : t('aiProcessing.fixThumbnails')}
                  </button>
                )}
              </p>
            );
        }
      })}
    </div>
  );
}
