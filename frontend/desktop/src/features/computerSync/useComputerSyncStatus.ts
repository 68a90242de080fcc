import { useCallback, useEffect, useRef, useState } from 'react';
import { apiJson } from '../../api/client';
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
  const mounted = useRef(true);

  const reload = useCallback(() => {
    const n = ++issued.current;
    apiJson('/api/sync/status').then(
      (body) => {
        if (!mounted.current || n < shown.current) return;
        shown.current = n;
        setStatus(toComputerSyncStatus(body));
      },
      (e: unknown) => console.warn(e),
    );
  }, []);

  useEffect(() => {
    mounted.current = true;
    reload();
    const timer = setInterval(reload, STATUS_POLL_MS);
    return () => {
      mounted.current = false;
      clearInterval(timer);
    };
  }, [reload]);

  return { status, reload };
}
