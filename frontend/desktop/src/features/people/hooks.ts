import { useEffect, useRef, useState } from 'react';
import { apiJson } from '../../api/client';
import { requestAnyStatus } from '../../api/request';
import { useServerEventHandler } from '../../api/events';
import { usePolling } from '../../components/usePolling';
import { FACE_CONFIDENCE_EVENT, isRebuildActive, readFaceConfidencePreference, seg, toFaceRebuildStatus, type ClusterId, type FaceRebuildStatus } from './model';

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

export interface FaceCrop {
  faceId: ClusterId;
  src: string;
}

export interface FaceCropsState {
  status: 'loading' | 'ready' | 'failed';
  crops: FaceCrop[];
}

/** Face crops one after another as blob URLs; revoked when the ids change or the user goes. */
export function useFaceCrops(faceIds: readonly ClusterId[]): FaceCropsState {
  const key = faceIds.map(String).join(',');
  const [state, setState] = useState<FaceCropsState & { key: string }>({ status: 'loading', crops: [], key });

  useEffect(() => {
    const ids = key === '' ? [] : key.split(',');
    if (ids.length === 0) {
      setState({ status: 'failed', crops: [], key });
      return;
    }
    setState({ status: 'loading', crops: [], key });
    let cancelled = false;
    const urls: string[] = [];
    void (async () => {
      const crops: FaceCrop[] = [];
      for (const faceId of ids) {
        try {
          const res = await requestAnyStatus(`/api/face-crop/${seg(faceId)}`);
          if (cancelled) return;
          if (!res.ok) {
            console.warn(`[people] face crop failed for face ${faceId}: HTTP ${res.status}`);
            continue;
          }
          const blob = await res.blob();
          if (cancelled) return;
          const src = URL.createObjectURL(blob);
          urls.push(src);
          crops.push({ faceId, src });
        } catch (e) {
          if (cancelled) return;
          console.warn(`[people] face crop failed for face ${faceId}:`, messageOf(e));
        }
      }
      if (!cancelled) setState({ status: crops.length > 0 ? 'ready' : 'failed', crops, key });
    })();
    return () => {
      cancelled = true;
      for (const u of urls) URL.revokeObjectURL(u);
    };
  }, [key]);

  // A render between an id change and its effect must not show the old crops.
  return state.key === key ? { status: state.status, crops: state.crops } : { status: 'loading', crops: [] };
}

/** The face-confidence switch, read on mount and at every change announcement. */
export function useFaceConfidencePreference(): boolean {
  const [on, setOn] = useState(readFaceConfidencePreference);
  useEffect(() => {
    const reread = () => setOn(readFaceConfidencePreference());
    reread();
    window.addEventListener(FACE_CONFIDENCE_EVENT, reread);
    return () => window.removeEventListener(FACE_CONFIDENCE_EVENT, reread);
  }, []);
  return on;
}
