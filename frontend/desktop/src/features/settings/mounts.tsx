// Where the AI models, indexing and developer tabs plug into the settings
// page. An empty slot leaves its tab's panel empty.
import type { ComponentType } from 'react';
import { PageLoading, lazyView } from '../../components/lazyView';

export interface IndexingTabMountProps {
  /** Opens the models tab at the model-in-memory heading. */
  onOpenModels: () => void;
}

export interface SettingsMounts {
  ModelsTab?: ComponentType;
  IndexingTab?: ComponentType<IndexingTabMountProps>;
  DeveloperTab?: ComponentType;
}

/** Filled in by the features that provide each tab. */
export const settingsMounts: SettingsMounts = {};

// Slots filled by the models, indexing and developer tabs.
const fallback = <PageLoading />;
settingsMounts.IndexingTab = lazyView(() => import('../indexing/IndexingTab').then((m) => m.IndexingTab), { name: 'IndexingTab', fallback });
settingsMounts.DeveloperTab = lazyView(() => import('../developer/DeveloperToolsTab').then((m) => m.DeveloperToolsTab), {
  name: 'DeveloperToolsTab',
  fallback,
});
settingsMounts.ModelsTab = lazyView(() => import('../models/ModelsTab').then((m) => m.ModelsTab), { name: 'ModelsTab', fallback });
