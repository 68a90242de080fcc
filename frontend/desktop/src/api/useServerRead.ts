import { useCallback, useEffect, useRef } from 'react';
import { useServerEventHandler } from './events';
import { useLatest, type Outcome } from './useRequest';

/**
 * A server setting or state a view shows as current: read at mount and read
 * again each time the event stream opens (`ws:reconnected`), because the
 * server may have restarted meanwhile and changed it. Only the newest read is
 * applied (`useLatest`), nothing after unmount. Until `ok` has run the view
 * knows nothing and must show it as unknown, never a default.
 *
 * `reload` reads now (an outcome passed to it replaces the view's for that
 * read; a signal passed to it, a poll's, drops the read when it aborts);
 * `cancel` drops a read in flight, for an action whose answer is newer.
 */
export function useServerRead<T>(what: string, work: (signal: AbortSignal) => Promise<T>, outcome: Outcome<T>) {
  const latest = useLatest(what);
  // The newest render's work and outcome, so the reads stay one stable callback.
  const current = useRef({ work, outcome });
  current.current = { work, outcome };

  const reload = useCallback(
    (once?: Outcome<T>, until?: AbortSignal) => {
      // Looked up when the answer comes: the view's handlers of that moment.
      const chosen = () => once ?? current.current.outcome;
      const read = latest.run((signal) => current.current.work(signal), {
        ok: (value) => chosen().ok?.(value),
        fail: (text, e) => chosen().fail?.(text, e),
      });
      if (until) {
        // Ends with the poll that asked for it, unless a newer read replaced it already.
        const seen = latest.mark();
        const drop = () => {
          if (latest.isCurrent(seen)) latest.cancel();
        };
        if (until.aborted) drop();
        else until.addEventListener('abort', drop, { once: true });
      }
      return read;
    },
    [latest],
  );

  useEffect(() => {
    void reload();
  }, [reload]);
  useServerEventHandler('ws:reconnected', () => void reload());

  return { reload, cancel: latest.cancel };
}
