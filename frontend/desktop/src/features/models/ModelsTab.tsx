// The AI models tab: the basic tier (built in), the standard tier's model files
// (useModelFiles, ModelFilesSection) and the advanced model.
import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { TierBadge } from '../../components/TierBadge';
import { useTier } from '../../components/tier';
import { AdvancedModel } from './AdvancedModel';
import { ModelFilesSection } from './ModelFilesSection';
import { useCollapsedTiers } from './useCollapsedTiers';
import { useModelFiles } from './useModelFiles';

export { DOWNLOAD_POLL_MS, resetModelsTabForTests } from './useModelFiles';

export function ModelsTab() {
  const { t } = useTranslation('settings');
  const { tier, data: tierData, isLoading: tierLoading } = useTier();
  const { collapsed1, collapsed2, toggle1, toggle2 } = useCollapsedTiers(tier, tierData);
  const files = useModelFiles(!collapsed2);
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

      <ModelFilesSection files={files} tier={tierData?.tier ?? null} collapsed={collapsed2} onToggle={toggle2} />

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
