import { useEffect, useState } from 'react';
import { requestAnyStatus } from '../../api/request';
import { seg, type ClusterId } from './model';

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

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
