import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from './errorText';

export interface Outcome<T> {
  /** The work's value; called only while this run is still the newest and the view is mounted. */
  ok?: (value: T) => void;
  /** The short error text (the server's own words when it gave some); same condition as `ok`. */
  fail?: (text: string, error: unknown) => void;
}

/**
 * Reads of which only the newest answer counts. Each `run` aborts the one
 * before it; an answer that arrives after a newer run started, or after
 * unmount, is dropped. Answers whether the run's outcome was applied.
 */
export function useLatest(what: string) {
  const generation = useRef(0);
  const controller = useRef<AbortController | null>(null);

  useEffect(
    () => () => {
      generation.current++;
      controller.current?.abort();
    },
    [],
  );

  const run = useCallback(
    async <T>(work: (signal: AbortSignal) => Promise<T>, outcome: Outcome<T> = {}): Promise<boolean> => {
      const mine = ++generation.current;
      controller.current?.abort();
      const own = new AbortController();
      controller.current = own;
      try {
        const value = await work(own.signal);
        if (mine !== generation.current) return false;
        outcome.ok?.(value);
        return true;
      } catch (e) {
        if (mine !== generation.current) return false;
        console.warn(what, e instanceof Error ? e.message : String(e));
        outcome.fail?.(errorText(e), e);
        return true;
      } finally {
        if (controller.current === own) controller.current = null;
      }
    },
    [what],
  );

  /** Drops whatever is in flight (its answer will not be applied). */
  const cancel = useCallback(() => {
    generation.current++;
    controller.current?.abort();
    controller.current = null;
  }, []);

  // One object for the view's life, so callers may list it as a dependency.
  return useMemo(() => ({ run, cancel }), [run, cancel]);
}

/**
 * One user action at a time: `run` is ignored while an earlier one is in
 * flight (`busy` disables the control meanwhile), a failure is kept in `error`
 * as a short text for the place the user acted, and nothing is applied after
 * unmount. `run` answers true when the work succeeded.
 */
export function useAction(what: string, describe: (reason: string) => string = (reason) => reason) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const inFlight = useRef(false);
  const mounted = useRef(true);
  const describeNow = useRef(describe);
  describeNow.current = describe;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback(
    async <T>(work: () => Promise<T>, outcome: Outcome<T> = {}): Promise<boolean> => {
      if (inFlight.current) return false;
      inFlight.current = true;
      setBusy(true);
      setError(null);
      try {
        const value = await work();
        if (mounted.current) outcome.ok?.(value);
        return true;
      } catch (e) {
        console.warn(what, e instanceof Error ? e.message : String(e));
        if (mounted.current) {
          const text = errorText(e);
          setError(describeNow.current(text));
          outcome.fail?.(text, e);
        }
        return false;
      } finally {
        inFlight.current = false;
        if (mounted.current) setBusy(false);
      }
    },
    [what],
  );

  const clearError = useCallback(() => setError(null), []);

  return { busy, error, run, clearError, setError };
}
