import { useEffect, useState } from 'react';
import { thumbnailUrl } from '../api/client';
import { requestBlob } from '../api/request';
import { useLatest } from '../api/useRequest';

/**
 * A file's thumbnail as an object URL, fetched while `enabled`. The page's content
 * policy admits pictures only from blobs, so the server's URL cannot go into an
 * image element itself. The URL is revoked when the file changes or the user leaves.
 * Any failure leaves null: callers show their placeholder. `version` is the
 * thumbnail's time, sent as the cache-buster of `thumbnailUrl`.
 */
export function useThumbnailBlob(fileId: number, enabled = true, noStore = false, version?: number | null): string | null {
  const [src, setSrc] = useState<string | null>(null);
  const latest = useLatest('[thumbnail] read failed:');
  useEffect(() => {
    setSrc(null);
    if (!enabled) {
      latest.cancel();
      return;
    }
    // A failure leaves null: the placeholder stays.
    void latest.run((signal) => requestBlob(thumbnailUrl(fileId, version), { signal, ...(noStore ? { cache: 'no-store' as const } : {}) }), {
      ok: (blob) => setSrc(URL.createObjectURL(blob)),
    });
  }, [fileId, enabled, noStore, version, latest]);
  useEffect(
    () => () => {
      if (src) URL.revokeObjectURL(src);
    },
    [src],
  );
  return src;
}
