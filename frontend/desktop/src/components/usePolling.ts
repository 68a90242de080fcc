import { useCallback, useEffect, useRef } from 'react';

/**
 * Runs `read` at mount and every `intervalMs` until unmount; the returned `reload`
 * runs it at once. `read` gets `alive`, false once the caller is gone, so a late
 * answer is dropped instead of set.
 */
export function usePolling(read: (alive: () => boolean) => void, intervalMs: number): () => void {
  const mounted = useRef(true);
  const readNow = useRef(read);
  readNow.current = read;
  const reload = useCallback(() => readNow.current(() => mounted.current), []);

  useEffect(() => {
    mounted.current = true;
    reload();
    const timer = setInterval(reload, intervalMs);
    return () => {
      mounted.current = false;
      clearInterval(timer);
    };
  }, [reload, intervalMs]);

  return reload;
}
