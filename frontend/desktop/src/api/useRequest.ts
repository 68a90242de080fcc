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
 * `follow` adds work to the newest run (the next page of its list) without
 * retiring it; `mark` and `isCurrent` let a second reader of the same list
 * drop what it read once a newer run started.
 */
export function useLatest(what: string) {
  const generation = useRef(0);
  // The newest run's signal, shared with the work that follows it; dropped once none of it is out.
  const shared = useRef<{ controller: AbortController; users: number } | null>(null);

  const retire = useCallback(() => {
    generation.current++;
    shared.current?.controller.abort();
    shared.current = null;
  }, []);

  useEffect(() => retire, [retire]);

  const settle = useCallback(
    async <T>(work: (signal: AbortSignal) => Promise<T>, outcome: Outcome<T>): Promise<boolean> => {
      const mine = generation.current;
      const own = shared.current ?? { controller: new AbortController(), users: 0 };
      shared.current = own;
      own.users++;
      try {
        const value = await work(own.controller.signal);
        if (mine !== generation.current) return false;
        outcome.ok?.(value);
        return true;
      } catch (e) {
        if (mine !== generation.current) return false;
        console.warn(what, e instanceof Error ? e.message : String(e));
        outcome.fail?.(errorText(e), e);
        return true;
      } finally {
        own.users--;
        if (own.users === 0 && shared.current === own) shared.current = null;
      }
    },
    [what],
  );

  const run = useCallback(
    <T>(work: (signal: AbortSignal) => Promise<T>, outcome: Outcome<T> = {}): Promise<boolean> => {
      retire();
      return settle(work, outcome);
    },
    [retire, settle],
  );

  /** Work that belongs to the newest run: dropped (and aborted) with it when a newer run starts. */
  const follow = useCallback(
    <T>(work: (signal: AbortSignal) => Promise<T>, outcome: Outcome<T> = {}): Promise<boolean> => settle(work, outcome),
    [settle],
  );

  /** Drops whatever is in flight (its answer will not be applied). */
  const cancel = retire;

  /** The newest run now, for `isCurrent` to check later. */
  const mark = useCallback(() => generation.current, []);
  /** No newer run, cancel or unmount came since `mark` answered `seen`. */
  const isCurrent = useCallback((seen: number) => seen === generation.current, []);

  // One object for the view's life, so callers may list it as a dependency.
  return useMemo(() => ({ run, follow, cancel, mark, isCurrent }), [run, follow, cancel, mark, isCurrent]);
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
