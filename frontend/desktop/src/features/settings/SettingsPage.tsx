import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { PageLoading, lazyView } from '../../components/lazyView';
import {
  DEFAULT_TAB,
  SETTINGS_TABS,
  modelsLoadLink,
  scrollTargetFromQuery,
  scrollToWhenPresent,
  tabFromQuery,
  type SettingsTabId,
} from './tabs';
import { PanelBoundary } from '../../layout/ErrorBoundary';
import { useAppStore } from '../../stores/appStore';

// Each tab loads on first use.
const fallback = <PageLoading />;
const StorageTab = lazyView(() => import('./StorageTab').then((m) => m.StorageTab), { name: 'StorageTab', fallback });
const ConnectionTab = lazyView(() => import('./ConnectionTab').then((m) => m.ConnectionTab), { name: 'ConnectionTab', fallback });
const AppearanceTab = lazyView(() => import('./AppearanceTab').then((m) => m.AppearanceTab), { name: 'AppearanceTab', fallback });
const AboutTab = lazyView(() => import('./AboutTab').then((m) => m.AboutTab), { name: 'AboutTab', fallback });
const ModelsTab = lazyView(() => import('../models/ModelsTab').then((m) => m.ModelsTab), { name: 'ModelsTab', fallback });
const IndexingTab = lazyView(() => import('../indexing/IndexingTab').then((m) => m.IndexingTab), { name: 'IndexingTab', fallback });
const DeveloperToolsTab = lazyView(() => import('../developer/DeveloperToolsTab').then((m) => m.DeveloperToolsTab), { name: 'DeveloperToolsTab', fallback });

export function SettingsPage() {
  const { t } = useTranslation('settings');
  const location = useLocation();
  const navigate = useNavigate();
  const fontSize = useAppStore((s) => s.fontSize);
  const [tab, setTab] = useState<SettingsTabId>(() => tabFromQuery(location.search) ?? DEFAULT_TAB);

  // Every navigation, also to the same address, has a new key.
  useEffect(() => {
    const linked = tabFromQuery(location.search);
    if (linked) setTab(linked);
    const target = scrollTargetFromQuery(location.search);
    if (!target) return undefined;
    return scrollToWhenPresent(target);
  }, [location.key, location.search]);

  const openModels = () => navigate(modelsLoadLink());
  const labelSize = fontSize === 'small' ? 'text-sm' : 'text-base';

  return (
    <div className="flex h-full min-h-0" data-testid="settings-page">
      <nav className="w-52 shrink-0 border-r border-border p-4" aria-label={t('title')}>
        <h1 className="mb-4 px-2 text-xl font-semibold text-text-primary">{t('title')}</h1>
        <ul className="space-y-1" role="tablist" aria-orientation="vertical">
          {SETTINGS_TABS.map((id) => (
            <li key={id} role="presentation">
              <button
                type="button"
                role="tab"
                aria-selected={tab === id}
                data-testid={`settings-tab-${id}`}
                onClick={() => setTab(id)}
                className={`w-full rounded-md px-3 py-2 text-left ${labelSize} ${
                  tab === id
                    ? 'bg-accent-subtle font-medium text-accent'
                    : 'text-text-secondary hover:bg-surface-raised hover:text-text-primary'
                }`}
              >
                {t(`tabs.${id}`)}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <section className="min-w-0 flex-1 overflow-y-auto p-6" role="tabpanel" data-testid={`settings-panel-${tab}`}>
        <PanelBoundary resetKey={tab}>
          <TabContent tab={tab} onOpenModels={openModels} />
        </PanelBoundary>
      </section>
    </div>
  );
}

function TabContent({ tab, onOpenModels }: { tab: SettingsTabId; onOpenModels: () => void }) {
  switch (tab) {
    case 'storage':
      return <StorageTab />;
    case 'connection':
      return <ConnectionTab />;
    case 'appearance':
      return <AppearanceTab />;
    case 'about':
      return <AboutTab />;
    case 'models':
      return <ModelsTab />;
    case 'indexing':
      return <IndexingTab onOpenModels={onOpenModels} />;
    case 'debug':
      return <DeveloperToolsTab />;
  }
}
