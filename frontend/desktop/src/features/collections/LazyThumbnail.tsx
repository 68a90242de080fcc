import { useEffect, useRef, useState } from 'react';
import { useThumbnailBlob } from '../../components/useThumbnailBlob';

/** A thumbnail fetched once it nears the view. */
export function LazyThumbnail({ fileId, className }: { fileId: number; className?: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  const [visible, setVisible] = useState(typeof IntersectionObserver === 'undefined');

  useEffect(() => {
    const el = ref.current;
    if (visible || !el) return;
    const io = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setVisible(true);
    }, { rootMargin: '200px' });
    io.observe(el);
    return () => io.disconnect();
  }, [visible]);

  const src = useThumbnailBlob(fileId, visible);

  return <span ref={ref} className="block h-full w-full">{src && <img src={src} alt="" className={className} />}</span>;
}
