import { useEffect, useState } from 'react';
import { thumbnailUrl } from '../api/client';
import { requestBlob } from '../api/request';

/**
 * A file's thumbnail as an object URL, fetched while `enabled`. The page's content
 * policy admits pictures only from blobs, so the server's URL cannot go into an
 * image element itself. The URL is revoked when the file changes or the user leaves.
 * Any failure leaves null: callers show their placeholder. `version` is the
 * thumbnail's time, sent as the cache-buster of `thumbnailUrl`.
 */
export function useThumbnailBlob(fileId: number, enabled = true, noStore = false, version?: number | null): string | null {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    setSrc(null);
    if (!enabled) return;
    let alive = true;
    let url: string | null = null;
    const controller = new AbortController();
    requestBlob(thumbnailUrl(fileId, version), { signal: controller.signal, ...(noStore ? { cache: 'no-store' as const } : {}) })
      .then((blob) => {
        if (!alive) return;
        url = URL.createObjectURL(blob);
        setSrc(url);
      })
      .catch(() => {
        // the placeholder stays
      });
    return () => {
      alive = false;
      controller.abort();
      if (url) URL.revokeObjectURL(url);
    };
  }, [fileId, enabled, noStore, version]);
  return src;
}
