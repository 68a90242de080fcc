import { useRef, useState } from 'react';
import { apiJson } from '../../api/client';
import { usePolling } from '../../components/usePolling';
import { STATUS_POLL_MS, toComputerSyncStatus, type ComputerSyncStatus } from './model';

/**
 * The last computer sync status, read at mount and every 8 s until unmount.
 * `reload` reads it at once; a failed read keeps the last status. An answer
 * older than one already shown is dropped.
 */
export function useComputerSyncStatus(): { status: ComputerSyncStatus | null; reload: () => void } {
  const [status, setStatus] = useState<ComputerSyncStatus | null>(null);
  const issued = useRef(0);
  const shown = useRef(0);
  const reload = usePolling((alive) => {
    const n = ++issued.current;
    apiJson('/api/sync/status').then(
      (body) => {
        if (!alive() || n < shown.current) return;
        shown.current = n;
        setStatus(toComputerSyncStatus(body));
      },
      (e: unknown) => console.warn(e),
    );
  }, STATUS_POLL_MS);

  return { status, reload };
}
