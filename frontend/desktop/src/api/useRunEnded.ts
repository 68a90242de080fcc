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

/**
 * `useRunEnded` for runs keyed by record (`useSharedRuns(prefix)`): calls `then` when a run
 * ends that this view did not mark as its own, whatever other runs are still out, so the end
 * of one started on an earlier visit is not taken for the end of one started here.
 * Answers the marker, given the key of the run about to start.
 */
export function useRunsEnded(running: readonly string[], then: () => void): (key: string) => void {
  const was = useRef(running);
  const mine = useRef(new Set<string>());
  const follow = useRef(then);
  follow.current = then;
  useEffect(() => {
    const ended = was.current.filter((key) => !running.includes(key));
    if (ended.some((key) => !mine.current.has(key))) follow.current();
    for (const key of ended) mine.current.delete(key);
    was.current = running;
  }, [running]);
  return useCallback((key: string) => {
    mine.current.add(key);
  }, []);
}
