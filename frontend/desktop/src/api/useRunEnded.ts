// A view that comes back to shared work while it runs learns when it ends, to read again
// what the work changed; the view that started it follows up from its own answer instead.
import { useCallback, useEffect, useRef } from 'react';

/** Calls `then` when `busy` goes from true to false in this view, unless the run was marked as this view's own. Answers the marker. */
export function useRunEnded(busy: boolean, then: () => void): () => void {
  const was = useRef(busy);
  const mine = useRef(false);
  const follow = useRef(then);
  follow.current = then;
  useEffect(() => {
    if (was.current && !busy) {
      if (!mine.current) follow.current();
      mine.current = false;
    }
    was.current = busy;
  }, [busy]);
  return useCallback(() => {
    mine.current = true;
  }, []);
}
