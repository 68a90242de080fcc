import type { RefObject } from 'react';
import { useModalLayer } from '../../../components/ModalLayer';

/**
 * A full-screen viewer as a modal layer: Escape closes it and the arrow keys step
 * through its files, never past either end, only while it is the topmost overlay.
 */
export function useViewerKeys(
  ref: RefObject<HTMLElement>,
  index: number,
  count: number,
  onIndex: (index: number) => void,
  onClose: () => void,
): { hasPrev: boolean; hasNext: boolean } {
  const hasPrev = index > 0;
  const hasNext = index < count - 1;
  useModalLayer(ref, {
    asked: true,
    onEscape: onClose,
    onKey: (e) => {
      if (e.key === 'ArrowLeft' && hasPrev) onIndex(index - 1);
      else if (e.key === 'ArrowRight' && hasNext) onIndex(index + 1);
    },
  });
  return { hasPrev, hasNext };
}
