import { useEffect, useRef, useState } from 'react';
import { thumbnailUrl } from '../../api/client';

/**
 * A thumbnail fetched once it nears the view. The page's content policy admits
 * pictures only from blobs, so the server's URL cannot go into the element itself.
 */
export function LazyThumbnail({ fileId, className }: { fileId: number; className?: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  const [visible, setVisible] = useState(typeof IntersectionObserver === 'undefined');
  const [src, setSrc] = useState<string | null>(null);

  useEffect(() => {
    const el = ref.current;
    if (visible || !el) return;
    const io = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setVisible(true);
    }, { rootMargin: '200px' });
    io.observe(el);
    return () => io.disconnect();
  }, [visible]);

  useEffect(() => {
    if (!visible) return;
    let alive = true;
    let url: string | null = null;
    fetch(thumbnailUrl(fileId))
      .then(async (res) => {
        if (!res.ok) throw new Error(`thumbnail ${res.status}`);
        const blob = await res.blob();
        if (!alive) return;
        url = URL.createObjectURL(blob);
        setSrc(url);
      })
      .catch(() => {
        // no retry: the tile stays empty
      });
    return () => {
      alive = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [visible, fileId]);

  return <span ref={ref} className="block h-full w-full">{src && <img src={src} alt="" className={className} />}</span>;
}
