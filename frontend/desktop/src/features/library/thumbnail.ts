import { useEffect, useState } from 'react';
import { thumbnailUrl } from '../../api/client';
import { requestBlob } from '../../api/request';
import { pause } from '../../api/pause';
import { useLatest } from '../../api/useRequest';

export const THUMB_MAX_RETRIES = 5;
export const THUMB_RETRY_STEP_MS = 3_000;

/** Wait before retry n (1-based): 3, 6, 9, 12 and 15 s while the server is still making it. */
export function thumbRetryDelay(n: number): number {
  return THUMB_RETRY_STEP_MS * n;
}

export type ThumbState = { status: 'none' } | { status: 'loading' } | { status: 'shown'; url: string } | { status: 'failed' };

/** Fetches a tile's thumbnail with the bounded retry; the object URL lives as long as the tile shows it. */
export function useTileThumbnail(id: number, hasThumbnail: boolean, mtime: number | null): ThumbState {
  const [state, setState] = useState<ThumbState>(hasThumbnail ? { status: 'loading' } : { status: 'none' });
  // A new id or mtime retires the fetch on its way, retries included; unmount drops it too.
  const latest = useLatest('[thumbnail] load failed:');

  useEffect(() => {
    if (!hasThumbnail) {
      latest.cancel();
      setState({ status: 'none' });
      return;
    }
    setState({ status: 'loading' });
    let url: string | null = null;
    const src = thumbnailUrl(id, mtime);

    void latest.run(
      async (signal) => {
        for (let retries = 0; ; retries++) {
          try {
            return await requestBlob(src, { cache: 'no-store', signal });
          } catch (e) {
            if (signal.aborted || retries >= THUMB_MAX_RETRIES) throw e;
          }
          await pause(thumbRetryDelay(retries + 1), signal);
        }
      },
      {
        ok: (blob) => {
          url = URL.createObjectURL(blob);
          setState({ status: 'shown', url });
        },
        fail: () => setState({ status: 'failed' }),
      },
    );

    return () => {
      if (url) URL.revokeObjectURL(url);
    };
  }, [id, hasThumbnail, mtime, latest]);

  return state;
}
