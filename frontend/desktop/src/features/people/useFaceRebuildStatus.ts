import { useEffect, useRef, useState } from 'react';
import { apiJson } from '../../api/client';
import { useServerEventHandler } from '../../api/events';
import { usePolling } from '../../components/usePolling';
import { isRebuildActive, toFaceRebuildStatus, type FaceRebuildStatus } from './model';

export const REBUILD_POLL_MS = 10_000;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface FaceRebuildState {
  status: FaceRebuildStatus | null;
  error: string | null;
  active: boolean;
}

/**
 * The server's face rebuild, from one fetch, the progress events and a 10 s poll
 * while a rebuild runs or the last read failed. A fetch answer never overwrites
 * progress that arrived after the fetch was sent.
 */
export function useFaceRebuildStatus(): FaceRebuildState {
  const [status, setStatus] = useState<FaceRebuildStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const lastEventAt = useRef(-Infinity);
  const alive = useRef(true);

  const fetchStatus = useRef(async (signal?: AbortSignal) => {
    const startedAt = Date.now();
    try {
      const next = toFaceRebuildStatus(await apiJson('/api/faces/rebuild-status', { signal }));
      if (!alive.current || signal?.aborted) return;
      setError(null);
      if (startedAt >= lastEventAt.current) setStatus(next);
    } catch (e) {
      if (!alive.current) return;
      console.warn('[FACES] rebuild-status fetch failed:', e);
      setError(messageOf(e));
    }
  });

  useEffect(() => {
    alive.current = true;
    void fetchStatus.current();
    return () => {
      alive.current = false;
    };
  }, []);

  useServerEventHandler('faces:rebuild-progress', (payload) => {
    let next: FaceRebuildStatus;
    try {
      next = toFaceRebuildStatus(payload);
    } catch (e) {
      console.warn('[FACES] ignoring rebuild progress without a state:', e);
      return;
    }
    lastEventAt.current = Date.now();
    setStatus(next);
  });

  const polling = isRebuildActive(status) || error !== null;
  usePolling((signal) => fetchStatus.current(signal), polling ? REBUILD_POLL_MS : null, { immediate: false });

  return { status, error: status === null ? error : null, active: isRebuildActive(status) };
}
