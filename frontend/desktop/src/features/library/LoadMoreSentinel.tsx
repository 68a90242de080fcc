import { useEffect, useRef, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';

export const LOAD_AHEAD_PX = 200;

interface Props {
  rootRef: RefObject<HTMLElement>;
  loading: boolean;
  onVisible: () => void;
  /** Changes whenever the list grows, so a sentinel still in view asks again. */
  itemCount: number;
}

export function LoadMoreSentinel({ rootRef, loading, onVisible, itemCount }: Props) {
  const { t } = useTranslation('library');
  const ref = useRef<HTMLDivElement>(null);
  const onVisibleRef = useRef(onVisible);
  onVisibleRef.current = onVisible;

  useEffect(() => {
    const el = ref.current;
    if (!el || loading || typeof IntersectionObserver === 'undefined') return;
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) onVisibleRef.current();
      },
      { root: rootRef.current, rootMargin: `0px 0px ${LOAD_AHEAD_PX}px 0px` },
    );
    io.observe(el);
    return () => io.disconnect();
  }, [rootRef, loading, itemCount]);

  return (
    <div ref={ref} data-testid="load-more-sentinel" className="flex h-12 items-center justify-center text-sm text-text-tertiary">
      {loading ? t('grid.loadingMore') : null}
    </div>
  );
}
