import { useState } from 'react';
import { requestJson } from '../../api/request';
import { usePolling } from '../../components/usePolling';
import { STATUS_POLL_MS, toComputerSyncStatus, type ComputerSyncStatus } from './model';

/**
 * The last computer sync status, read at mount and every 8 s until unmount.
 * `reload` asks for a fresh read; a failed read keeps the last status.
 */
export function useComputerSyncStatus(): { status: ComputerSyncStatus | null; reload: () => void } {
  const [status, setStatus] = useState<ComputerSyncStatus | null>(null);
  // The panel re-reads after the user's actions: the read that is out is stale then.
  const { refresh: reload } = usePolling(async (signal) => {
    try {
      const next = toComputerSyncStatus(await requestJson('/api/sync/status', { signal }));
      if (!signal.aborted) setStatus(next);
    } catch (e) {
      console.warn('[ComputerSync] status read failed:', e);
    }
  }, STATUS_POLL_MS);

  return { status, reload };
}
