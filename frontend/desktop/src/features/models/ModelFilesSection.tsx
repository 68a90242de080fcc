// The standard tier's section: the model files, their download and their removal.
import clsx from 'clsx';
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { InlineConfirm } from '../../components/InlineConfirm';
import type { Tier } from '../../components/tier';
import { companionOf, formatModelSize, hasCompanion, isComplete, presentCount, progressText, rowText, type ModelEntry } from './modelFiles';
import type { ModelFiles } from './useModelFiles';

export interface ModelFilesSectionProps {
  files: ModelFiles;
  /** null while no tier answer came (a failed or unanswered read). */
  tier: Tier | null;
  collapsed: boolean;
  onToggle(): void;
}

export function ModelFilesSection({ files, tier, collapsed, onToggle }: ModelFilesSectionProps) {
  const { t } = useTranslation('settings');
  const { models, loading, fetchError, downloading, actionMessage, confirmOpen, setConfirmOpen, deleting, processing, lastProgress } = files;
  // When the question closes, back on "Delete all", which it replaced.
  const deleteAll = useRef<HTMLButtonElement>(null);
  const complete = isComplete(models);
  const present = presentCount(models);
  const total = models.length;
  const listLoaded = !loading && fetchError === null;

  return (
    <section className="rounded-lg border border-border p-4" data-testid="tier2-section" data-collapsed={String(collapsed)}>
      <div className="flex items-center gap-2">
        <button
          type="button"
          data-testid="tier2-toggle"
          aria-expanded={!collapsed}
          onClick={onToggle}
          className="flex flex-1 items-center gap-2 text-left"
        >
          <span aria-hidden="true" className="w-3 text-xs text-text-tertiary">
            {collapsed ? '▶' : '▼'}
          </span>
          <span className="flex-1">
            <span className="block font-medium text-text-primary">{t('models.tier2.title')}</span>
            {!collapsed && <span className="block text-sm text-text-secondary">{t('models.tier2.subtitle')}</span>}
          </span>
          {/* How many are present is known only from the list: no count while it is not in. */}
          {listLoaded && (
            <span
              data-testid="tier2-count"
              data-present={present}
              data-total={total}
              className={clsx('text-sm', complete ? 'text-status-green' : 'text-status-yellow')}
            >
              {t('models.stats.present', { present, total })}
            </span>
          )}
        </button>
        {listLoaded && !complete && (
          <button
            type="button"
            data-testid="tier2-download-missing-button"
            disabled={downloading}
            onClick={() => void files.downloadMissing()}
            className="rounded-md bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover disabled:opacity-60"
          >
            {downloading ? t('models.downloading') : t('models.downloadMissing')}
          </button>
        )}
      </div>
      <div hidden={collapsed} className="mt-3 space-y-2">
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
                data-destructive
                type="button"
                ref={deleteAll}
                data-testid="tier2-delete-all-button"
                disabled={processing || deleting}
                onClick={() => setConfirmOpen(true)}
                className="rounded-md border border-border px-3 py-1.5 text-sm text-status-red hover:bg-surface-raised disabled:opacity-60"
              >
                {t('models.tier2.deleteAll')}
              </button>
            )}
            {confirmOpen && (
              <InlineConfirm
                title={t('models.tier2.deleteAll.confirm.title')}
                message={t('models.tier2.deleteAll.confirm.body')}
                confirm={deleting ? t('models.tier2.deleteAll.confirm.buttonInFlight') : t('models.tier2.deleteAll.confirm.button')}
                cancel={t('common:action.cancel')}
                destructive
                busy={deleting}
                back={() => deleteAll.current}
                onConfirm={() => void files.deleteAll()}
                onCancel={() => setConfirmOpen(false)}
                testId="tier2-delete-confirm"
                confirmTestId="tier2-delete-confirm-button"
              >
                {/* An unknown tier may be Advanced: the warning stays unless an answer rules it out. */}
                {(tier === null || tier === 'advanced') && <p className="text-xs text-status-red">{t('models.tier2.deleteAll.confirm.bodyAtAdvanced')}</p>}
              </InlineConfirm>
            )}
          </>
        )}
      </div>
    </section>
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
