import { useMemo } from 'react';
import type { DesktopSyncStatus } from '../../api/records';
import { ComputerSyncPanel } from './ComputerSyncPanel';
import { toComputerSyncStatus } from './model';
import { REDUCED_PANEL } from './variants';

export interface ReducedComputerSyncPanelProps {
  /** The last status read; null until one was read (the engine then counts as not running). */
  status: DesktopSyncStatus | null;
  /** Reads the status again; the panel calls it after each of its actions. */
  refreshStatus: () => Promise<void>;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The computer sync panel of the older sync page, fed by that page's status poll. */
export function ReducedComputerSyncPanel({ status, refreshStatus }: ReducedComputerSyncPanelProps) {
  const shown = useMemo(() => (status === null ? null : toComputerSyncStatus(status)), [status]);
  const reload = useMemo(
    () => () => {
      refreshStatus().catch((e: unknown) => console.warn('[SyncPage] fetchStatus failed:', messageOf(e)));
    },
    [refreshStatus],
  );
  return <ComputerSyncPanel status={shown} reload={reload} variant={REDUCED_PANEL} />;
}
