import { useLayoutEffect, useRef, type RefObject } from 'react';
import { focusOnLoss } from './focusAfterChange';

/**
 * The safe answer (Cancel) of a question about something that cannot be undone.
 * When the question opens, or moves on to its next step, the focus goes to it, so
 * the key that asked, pressed again or held, cannot answer yes. When the question
 * closes, the focus goes back to the control that asked it: `back` finds it when
 * the question took its place (it is drawn anew), else it is the one focused as
 * the question opened. `step` is falsy while no question is open.
 */
export function useSafeAnswer<T extends HTMLElement = HTMLButtonElement>(step: unknown, back?: () => HTMLElement | null): RefObject<T> {
  const answer = useRef<T>(null);
  const asked = Boolean(step);
  const backRef = useRef(back);
  backRef.current = back;
  // Read while rendering: by the time effects run, an opener the question replaced is gone.
  const opener = useRef<Element | null>(null);
  const wasAsked = useRef(false);
  if (asked && !wasAsked.current) opener.current = document.activeElement;
  wasAsked.current = asked;
  useLayoutEffect(() => {
    if (!asked) return;
    return () => {
      const from = opener.current;
      focusOnLoss(() => backRef.current?.() ?? (from instanceof HTMLElement && from.isConnected ? from : null));
    };
  }, [asked]);
  useLayoutEffect(() => {
    if (step) answer.current?.focus({ preventScroll: true });
  }, [step]);
  return answer;
}
