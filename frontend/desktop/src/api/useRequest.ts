import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from './errorText';

export interface Outcome<T> {
  /** The work's value; called only while this run is still the newest and the view is mounted. */
  ok?: (value: T) => void;
  /** The short error text (the server's own words when it gave some); same condition as `ok`. */
  fail?: (text: string, error: unknown) => void;
}

/**
 * Reads of which only the newest answer counts, outside a component (a store).
 * Each `run` aborts the one before it; an answer that arrives after a newer
 * run started or after `cancel` is dropped. Answers whether the run's outcome
 * was applied. `follow` adds work to the newest run (the next page of its
 * list) without retiring it; `begin`, `mark` and `isCurrent` serve code that
 * checks by hand whether a newer run came since.
 */
export function createLatest(what: string) {
  let generation = 0;
  // The newest run's signal, shared with the work that follows it; dropped once none of it is out.
  let shared: { controller: AbortController; users: number } | null = null;

  const retire = () => {
    generation++;
    shared?.controller.abort();
    shared = null;
  };

  const settle = async <T>(work: (signal: AbortSignal) => Promise<T>, outcome: Outcome<T>): Promise<boolean> => {
    const mine = generation;
    const own = shared ?? { controller: new AbortController(), users: 0 };
    shared = own;
    own.users++;
    try {
      const value = await work(own.controller.signal);
      if (mine !== generation) return false;
      outcome.ok?.(value);
      return true;
    } catch (e) {
      if (mine !== generation) return false;
      console.warn(what, e instanceof Error ? e.message : String(e));
      outcome.fail?.(errorText(e), e);
      return true;
    } finally {
      own.users--;
      if (own.users === 0 && shared === own) shared = null;
    }
  };

  return {
    run: <T>(work: (signal: AbortSignal) => Promise<T>, outcome: Outcome<T> = {}): Promise<boolean> => {
      retire();
      return settle(work, outcome);
    },
    /** Work that belongs to the newest run: dropped (and aborted) with it when a newer run starts. */
    follow: <T>(work: (signal: AbortSignal) => Promise<T>, outcome: Outcome<T> = {}): Promise<boolean> => settle(work, outcome),
    /** Drops whatever is in flight (its answer will not be applied). */
    cancel: retire,
    /** Starts a run checked by hand: older runs are dropped; answers its mark. */
    begin: (): number => {
      retire();
      return generation;
    },
    /** The newest run now, for `isCurrent` to check later. */
    mark: (): number => generation,
    /** No newer run or cancel came since `mark` answered `seen`. */
    isCurrent: (seen: number): boolean => seen === generation,
  };
}

/** `createLatest` for a view: one for the view's life, and whatever is in flight is dropped at unmount. */
export function useLatest(what: string) {
  const [latest] = useState(() => createLatest(what));
  useEffect(() => latest.cancel, [latest]);
  // One object for the view's life, so callers may list it as a dependency.
  return useMemo(
    () => ({ run: latest.run, follow: latest.follow, cancel: latest.cancel, mark: latest.mark, isCurrent: latest.isCurrent }),
    [latest],
  );
}

/**
 * One user action at a time: `run` is ignored while an earlier one is in
 * flight (`busy` disables the control meanwhile), a failure is kept in `error`
 * as a short text for the place the user acted, and nothing is applied after
 * unmount. The work's signal aborts on `cancel` (the user's Cancel) and at
 * unmount. `run` answers true when the work succeeded.
 *
 * `describe` is required: it makes the reason into the line that says what failed in
 * the window's language ("无法保存：…"), so no site shows a bare server reason. The
 * failure is kept as its error and described when drawn, so a language switch changes it.
 */
export function useAction(what: string, describe: (reason: string) => string) {
  const [busy, setBusy] = useState(false);
  // A failure of the work, or a line the site set itself.
  const [failure, setFailure] = useState<{ error: unknown } | { text: string } | null>(null);
  // The run in flight: set while one is out, so a second press finds it.
  const inFlight = useRef<AbortController | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      inFlight.current?.abort();
    };
  }, []);

  const run = useCallback(
    async <T>(work: (signal: AbortSignal) => Promise<T>, outcome: Outcome<T> = {}): Promise<boolean> => {
      if (inFlight.current) return false;
      const own = new AbortController();
      inFlight.current = own;
      setBusy(true);
      setFailure(null);
      try {
        const value = await work(own.signal);
        if (mounted.current) outcome.ok?.(value);
        return true;
      } catch (e) {
        console.warn(what, e instanceof Error ? e.message : String(e));
        if (mounted.current) {
          setFailure({ error: e });
          outcome.fail?.(errorText(e), e);
        }
        return false;
      } finally {
        inFlight.current = null;
        if (mounted.current) setBusy(false);
      }
    },
    [what],
  );

  const clearError = useCallback(() => setFailure(null), []);
  const setError = useCallback((text: string | null) => setFailure(text === null ? null : { text }), []);
  const cancel = useCallback(() => inFlight.current?.abort(), []);
  const error = failure === null ? null : 'text' in failure ? failure.text : describe(errorText(failure.error));

  return { busy, error, run, cancel, clearError, setError };
}
