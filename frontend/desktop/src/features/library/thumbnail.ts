import { useEffect, useState } from 'react';
import { thumbnailUrl } from '../../api/client';
import { requestBlob } from '../../api/request';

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

  useEffect(() => {
    if (!hasThumbnail) {
      setState({ status: 'none' });
      return;
    }
    setState({ status: 'loading' });
    let alive = true;
    let url: string | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let retries = 0;
    const controller = new AbortController();
    const src = thumbnailUrl(id, mtime);

    const attempt = () => {
      requestBlob(src, { cache: 'no-store', signal: controller.signal })
        .then((blob) => {
          if (!alive) return;
          const next = URL.createObjectURL(blob);
          if (url) URL.revokeObjectURL(url);
          url = next;
          setState({ status: 'shown', url: next });
        })
        .catch(() => {
          if (!alive) return;
          if (retries < THUMB_MAX_RETRIES) {
            retries += 1;
            timer = setTimeout(attempt, thumbRetryDelay(retries));
          } else {
            setState({ status: 'failed' });
          }
        });
    };
    attempt();

    return () => {
      alive = false;
      controller.abort();
      if (timer !== null) clearTimeout(timer);
      if (url) URL.revokeObjectURL(url);
    };
  }, [id, hasThumbnail, mtime]);

  return state;
}
