// What the models in use can do, folded to a row of dots or open with a set-up link for each missing one.
import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import type { Capability } from './model';
import { card, linkButton } from './styles';

export interface CapabilitiesCardProps {
  capabilities: Capability[];
  collapsed: boolean;
  onToggle(): void;
  onOpenModels(): void;
}

export function CapabilitiesCard({ capabilities, collapsed, onToggle, onOpenModels }: CapabilitiesCardProps) {
  const { t } = useTranslation('settings');
  return (
    <section className={card} data-testid="indexing-capabilities-card" data-collapsed={collapsed ? 'true' : 'false'}>
      <button
        type="button"
        className="flex w-full items-center gap-2 text-left text-base font-semibold text-text-primary"
        data-testid="indexing-capabilities-toggle"
        aria-expanded={!collapsed}
        onClick={onToggle}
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
  );
}
