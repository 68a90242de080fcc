import { useEffect, useState } from 'react';
import { requestAnyStatus } from '../../api/request';
import { useLatest } from '../../api/useRequest';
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
  const crops = useLatest('[people] face crops failed:');

  useEffect(() => {
    const ids = key === '' ? [] : key.split(',');
    if (ids.length === 0) {
      crops.cancel();
      setState({ status: 'failed', crops: [], key });
      return;
    }
    setState({ status: 'loading', crops: [], key });
    void crops.run(
      async (signal) => {
        const found: { faceId: string; blob: Blob }[] = [];
        for (const faceId of ids) {
          try {
            const res = await requestAnyStatus(`/api/face-crop/${seg(faceId)}`, { signal });
            if (!res.ok) {
              console.warn(`[people] face crop failed for face ${faceId}: HTTP ${res.status}`);
              continue;
            }
            found.push({ faceId, blob: await res.blob() });
          } catch (e) {
            if (signal.aborted) throw e;
            console.warn(`[people] face crop failed for face ${faceId}:`, messageOf(e));
          }
        }
        return found;
      },
      {
        ok: (found) => {
          const shown = found.map(({ faceId, blob }) => ({ faceId, src: URL.createObjectURL(blob) }));
          setState({ status: shown.length > 0 ? 'ready' : 'failed', crops: shown, key });
        },
      },
    );
  }, [key, crops]);

  useEffect(
    () => () => {
      for (const c of state.crops) URL.revokeObjectURL(c.src);
    },
    [state.crops],
  );

  // A render between an id change and its effect must not show the old crops.
  return state.key === key ? { status: state.status, crops: state.crops } : { status: 'loading', crops: [] };
}
