// Where the reduced computer sync panel plugs into the older sync page. An
// empty slot shows nothing in its place.
import type { ComponentType } from 'react';
import type { DesktopSyncStatus } from '../../api/records';
import { ReducedComputerSyncPanel } from '../computerSync/ReducedComputerSyncPanel';

export interface ReducedComputerSyncPanelProps {
  /** The last status read; null until one was read (the engine then counts as not running). */
  status: DesktopSyncStatus | null;
  /** Reads the status again; the panel calls it after each of its actions. */
  refreshStatus: () => Promise<void>;
}

export interface SyncPageMounts {
  ReducedComputerSyncPanel?: ComponentType<ReducedComputerSyncPanelProps>;
}

/** Filled in by the computer sync feature. */
export const syncPageMounts: SyncPageMounts = {};

syncPageMounts.ReducedComputerSyncPanel = ReducedComputerSyncPanel;
