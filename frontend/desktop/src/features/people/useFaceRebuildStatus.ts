import { useRef, useState } from 'react';
import { readFailure } from '../../api/readFailure';
import { requestJson } from '../../api/request';
import { useServerEventHandler } from '../../api/events';
import { usePolling } from '../../components/usePolling';
import { isRebuildActive, toFaceRebuildStatus, type FaceRebuildStatus } from './model';

export const REBUILD_POLL_MS = 10_000;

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

  const fetchStatus = async (signal: AbortSignal) => {
    const startedAt = Date.now();
    try {
      const next = toFaceRebuildStatus(await requestJson('/api/faces/rebuild-status', { signal }));
      if (signal.aborted) return;
      setError(null);
      if (startedAt >= lastEventAt.current) setStatus(next);
    } catch (e) {
      console.warn('[FACES] rebuild-status fetch failed:', e);
      // The short text: an HTML error page or a whole answer is never shown as it came.
      const text = readFailure(signal, e);
      if (text !== null) setError(text);
    }
  };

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
  // Read at mount, then every 10 s while a rebuild runs or the last read failed.
  usePolling(fetchStatus, polling ? REBUILD_POLL_MS : null);

  return { status, error: status === null ? error : null, active: isRebuildActive(status) };
}
