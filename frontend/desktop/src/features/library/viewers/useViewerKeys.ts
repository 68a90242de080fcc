import { useEffect, useRef } from 'react';

/**
 * Escape closes a full-screen viewer and the arrow keys step through its files,
 * never past either end. `stopHandled` keeps the keys it used from the page below.
 */
export function useViewerKeys(
  index: number,
  count: number,
  onIndex: (index: number) => void,
  onClose: () => void,
  stopHandled = false,
): { hasPrev: boolean; hasNext: boolean } {
  const hasPrev = index > 0;
  const hasNext = index < count - 1;
  const nav = useRef({ hasPrev, hasNext, index, onIndex, onClose, stopHandled });
  nav.current = { hasPrev, hasNext, index, onIndex, onClose, stopHandled };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const n = nav.current;
      if (e.key === 'Escape') n.onClose();
      else if (e.key === 'ArrowLeft' && n.hasPrev) n.onIndex(n.index - 1);
      else if (e.key === 'ArrowRight' && n.hasNext) n.onIndex(n.index + 1);
      else return;
      if (n.stopHandled) e.stopPropagation();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return { hasPrev, hasNext };
}
