// The library's counts as cards (dashes until the first answer) and the progress bar while indexing.
import clsx from 'clsx';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { IngestionStatus } from '../../api/records';
import type { Tier } from '../../components/tier';
import type { Progress } from './model';
import { card, linkButton } from './styles';

function StatCard({ testId, value, label, valueClass, dim, children }: { testId?: string; value: ReactNode; label: ReactNode; valueClass?: string; dim?: boolean; children?: ReactNode }) {
  return (
    <div className={clsx(card, 'min-w-[7rem] flex-1', dim && 'opacity-60')} data-testid={testId}>
      <div className={clsx('text-2xl font-semibold tabular-nums', valueClass ?? 'text-text-primary')}>{value}</div>
      <div className="text-sm text-text-secondary">{label}</div>
      {children}
    </div>
  );
}

export interface LibraryCountsProps {
  status: IngestionStatus | null;
  libraryCount: number | null;
  /** The tier, or null when the tier request failed (nothing tier-shaped is shown then). */
  tier: Tier | null;
  progress: Progress;
  onOpenModels(): void;
}

export function LibraryCounts({ status, libraryCount, tier, progress, onOpenModels }: LibraryCountsProps) {
  const { t } = useTranslation('settings');
  if (status === null) {
    return (
      <div className="flex flex-wrap gap-3" data-testid="indexing-placeholders">
        {['indexing.cards.library', 'indexing.cards.indexedAi', '', 'indexing.cards.queued', 'indexing.cards.errorsBasic'].map((key, i) => (
          <StatCard key={i} value="—" valueClass="text-text-disabled" label={key ? t(key) : '\u00a0'} dim />
        ))}
      </div>
    );
  }
  const pending = status.queued + status.thumbnailed + status.processing;
  return (
    <div className="flex flex-wrap gap-3">
      <StatCard testId="card-library" value={libraryCount ?? '—'} label={t('indexing.cards.library')} />
      {tier && (
        <StatCard
          testId={tier === 'basic' ? 'card-indexed-basic' : 'card-indexed-ai'}
          value={status.done}
          label={tier === 'basic' ? t('indexing.cards.indexedBasic') : t('indexing.cards.indexedAi')}
        />
      )}
      {tier && tier !== 'advanced' && status.enriched > 0 && (
        <StatCard testId="card-captioned-paused" value={status.enriched} label={t('indexing.cards.captioned')}>
          <button type="button" className={linkButton} onClick={onOpenModels}>
            {t('indexing.cards.captionedPaused')}
          </button>
        </StatCard>
      )}
      {tier === 'standard' && status.enriched === 0 && (
        <StatCard testId="card-captioned-disabled" value="0" label={t('indexing.cards.captionedDisabled')} dim>
          <button type="button" className={linkButton} onClick={onOpenModels}>
            {t('indexing.cards.captionedSetUp')}
          </button>
        </StatCard>
      )}
      {tier === 'advanced' && (
        <StatCard testId="card-captioned" value={status.enriched} valueClass={status.enriched > 0 ? 'text-accent' : undefined} label={t('indexing.cards.captioned')} />
      )}
      <StatCard testId="card-queued" value={pending} valueClass={progress.paused ? 'text-status-grey' : 'text-status-yellow'} label={t('indexing.cards.queued')} />
      <StatCard
        testId="card-errors"
        value={status.errors}
        valueClass={status.errors > 0 ? 'text-status-red' : undefined}
        label={tier && tier !== 'basic' ? t('indexing.cards.errorsFull') : t('indexing.cards.errorsBasic')}
      />
    </div>
  );
}

export function IndexingProgressBar({ progress, active }: { progress: Progress; active: boolean }) {
  const { t } = useTranslation('settings');
  if (!(progress.total > 0 && (progress.working || active) && !progress.paused)) return null;
  return (
    <div data-testid="indexing-progress">
      <div className="h-2 overflow-hidden rounded-full bg-surface-raised">
        <div className="h-full bg-accent transition-all" style={{ width: `${progress.percent}%` }} />
      </div>
      <p className="mt-1 text-sm text-text-secondary">{t('indexing.progress', { pct: progress.percent })}</p>
    </div>
  );
}
