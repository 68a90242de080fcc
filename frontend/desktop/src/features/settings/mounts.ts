// Where the AI models, indexing and developer tabs plug into the settings
// page. An empty slot leaves its tab's panel empty.
import type { ComponentType } from 'react';
import { DeveloperToolsTab } from '../developer/DeveloperToolsTab';
import { IndexingTab } from '../indexing/IndexingTab';
import { ModelsTab } from '../models/ModelsTab';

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
settingsMounts.IndexingTab = IndexingTab;
settingsMounts.DeveloperTab = DeveloperToolsTab;
settingsMounts.ModelsTab = ModelsTab;
