// The library-wide actions, the caption actions when the advanced model is on,
// and the confirmation an action opens. State from useIndexingTab.
import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { useSafeAnswer } from '../../components/safeAnswer';
import { HoverTip } from '../../components/HoverTip';
import { LoadFailed } from '../../components/LoadFailed';
import { card, linkButton, primaryButton, secondaryButton } from './styles';
import type { useIndexingTab } from './useIndexingTab';

export interface IndexingActionsProps {
  tab: ReturnType<typeof useIndexingTab>;
  /** The models re-indexing needs are there; null while the tier is not known. */
  modelsReady: boolean | null;
  /** Why the tier could not be read; the models are then not known to be missing. */
  tierError: string | null;
  onRetryTier(): void;
  onOpenModels(): void;
}

export function IndexingActions({ tab, modelsReady, tierError, onRetryTier, onOpenModels }: IndexingActionsProps) {
  const { t } = useTranslation('settings');
  const { progress, rebuilding, confirming, caption } = tab;
  const cancel = useSafeAnswer(confirming);
  const canReindex = modelsReady === true && !progress.working && !tab.queuing;
  const tierFailed = tierError === null ? null : t('indexing.tierFailed', { error: tierError });
  const reindexTip =
    modelsReady === true
      ? t('indexing.tooltips.reindexLibrary')
      : modelsReady === false
        ? t('indexing.tooltips.reindexDisabled')
        : (tierFailed ?? t('indexing.tooltips.reindexChecking'));
  const captionBlocked = (caption.running && !caption.paused) || tab.captionBusy;
  return (
    <>
      <div className="flex flex-wrap items-center gap-2" data-testid="indexing-actions">
        <HoverTip text={reindexTip} disabledCapture={!canReindex}>
          <button type="button" className={primaryButton} data-testid="action-reindex" disabled={!canReindex} onClick={tab.openReindex}>
            {t('indexing.reindexLibrary')}
          </button>
        </HoverTip>
        <HoverTip text={t('indexing.tooltips.rebuildThumbs')} disabledCapture={rebuilding || progress.working}>
          <button
            type="button"
            className={secondaryButton}
            data-testid="action-rebuild-thumbs"
            disabled={rebuilding || progress.working}
            onClick={() => void tab.rebuildThumbs()}
          >
            {rebuilding ? t('indexing.thumbs.rebuilding') : t('indexing.thumbs.rebuild')}
          </button>
        </HoverTip>
        {tab.errors.length > 0 && (
          <HoverTip text={t('indexing.tooltips.retryFailed')} disabledCapture={tab.retrying}>
            <button
              type="button"
              className={secondaryButton}
              data-testid="action-retry-failed"
              disabled={tab.retrying}
              onClick={() => void tab.retryFailed()}
            >
              {t('indexing.errors.retry', { count: tab.errors.length })}
            </button>
          </HoverTip>
        )}
      </div>
      {/* The tier gates Re-index: a read that failed is said here, not taken as models missing. */}
      {modelsReady === null && tierFailed !== null && (
        <div data-testid="indexing-tier-failed">
          <LoadFailed line={tierFailed} onRetry={onRetryTier} />
        </div>
      )}

      {caption.advEnabled === true && (
        <div className="space-y-2" data-testid="indexing-actions-captions">
          <h4 className="text-base font-semibold text-text-primary">{t('indexing.captionsGroup.title')}</h4>
          {caption.loaded ? (
            <div className="flex flex-wrap items-center gap-3">
              <HoverTip text={t('indexing.tooltips.startCaptioning')} disabledCapture={caption.running || tab.captionBusy}>
                <button
                  type="button"
                  id="generate-captions"
                  className={primaryButton}
                  data-testid="action-captions"
                  disabled={caption.running || tab.captionBusy}
                  onClick={() => tab.toggleConfirm('enrich')}
                >
                  {caption.running ? t('indexing.generatingCaptions') : t('indexing.generateCaptions')}
                </button>
              </HoverTip>
              <HoverTip text={t('indexing.tooltips.resetCaptioning')} disabledCapture={captionBlocked}>
                <button data-destructive type="button" className={linkButton} data-testid="action-reset-captions" disabled={captionBlocked} onClick={() => tab.toggleConfirm('reset')}>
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
          {confirming === 'reindex' && tab.hasPeople !== false && (
            <p className="text-sm text-warning-text" data-testid="reindex-people-warning">
              {t('indexing.confirm.reindexPeople')}
            </p>
          )}
          <div className="flex gap-2">
            <button type="button" className={primaryButton} data-destructive={confirming !== 'enrich'} data-testid="confirm-ok" onClick={tab.confirm}>
              {t('common:action.confirm')}
            </button>
            <button ref={cancel} type="button" className={secondaryButton} onClick={tab.cancelConfirm}>
              {t('common:action.cancel')}
            </button>
          </div>
        </div>
      )}
    </>
  );
}
