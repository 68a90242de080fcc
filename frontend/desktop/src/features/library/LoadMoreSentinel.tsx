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

interface FooterProps extends Props {
  /** The last request for more failed: said, with Try again, and nothing is asked meanwhile. */
  error: string | null;
  onRetry: () => void;
}

/** Below the grid: the sentinel, or after a failed request for more the failure and Try again. */
export function LoadMoreFooter({ error, onRetry, ...sentinel }: FooterProps) {
  const { t } = useTranslation('library');
  const box = useRef<HTMLDivElement>(null);
  return (
    // Takes the focus when Try again gives way to the sentinel, so it never falls to the page.
    // eslint-disable-next-line no-restricted-syntax -- a holder for the moment Try again gives way, not a control: no mark around an empty footer
    <div ref={box} tabIndex={-1} className="outline-none">
      {error === null ? (
        <LoadMoreSentinel {...sentinel} />
      ) : (
        <div role="alert" data-testid="load-more-failed" className="flex flex-wrap items-center justify-center gap-3 py-3 text-sm text-status-red">
          <span>{t('grid.loadMoreFailed', { error })}</span>
          <button
            type="button"
            data-testid="load-more-retry"
            onClick={() => {
              if (box.current?.contains(document.activeElement)) box.current.focus({ preventScroll: true });
              onRetry();
            }}
            className="rounded-md border border-border px-2.5 py-1 text-text-primary hover:bg-surface-raised"
          >
            {t('grid.loadMoreRetry')}
          </button>
        </div>
      )}
    </div>
  );
}
