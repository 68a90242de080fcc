import { useEffect, useMemo, useRef, useState } from 'react';
import { TimeLimitError } from '../api/timeLimit';

/**
 * One read of a poll. `signal` aborts when the read runs out of time or its
 * poll stops; a read whose signal has aborted must not apply its answer.
 */
export type PollRead = (signal: AbortSignal) => unknown;

export interface PollOptions {
  /** Time between timed reads; `null` for no timer (reads only on `reload`). */
  intervalMs: number | null;
  /** Each read gives up after this; below the interval unless told otherwise. */
  timeLimitMs?: number;
  /** Read once when started (the default). */
  immediate?: boolean;
}

export interface Poll {
  /** Reads now, or once more right after the read that is out; calls meanwhile share that one. */
  reload(): Promise<void>;
  /** Aborts the read that is out (its answer is stale) and reads now: for a user's action or a reset. */
  refresh(): Promise<void>;
  /** The read that is out, or a new one when none is. */
  join(): Promise<void>;
  /** Starts the timer (and the first read when `immediate`). */
  start(): void;
  /** Stops the timer, aborts the read that is out and drops the one waiting. */
  stop(): void;
  /** A new interval (and with it the default time limit); a running timer restarts with it. */
  setIntervalMs(intervalMs: number | null): void;
}

/** No poll holds one of the few connections to the server longer than this. */
export const POLL_TIME_LIMIT_CAP_MS = 8_000;

/** A time limit that ends each read before the next one is due. */
export function pollTimeLimit(intervalMs: number): number {
  return Math.max(1, Math.min(POLL_TIME_LIMIT_CAP_MS, Math.floor(intervalMs * 0.8)));
}

/**
 * A poll that never overlaps itself and never waits without bound: a timed
 * read that falls due while one is out is skipped, and requests for a fresh
 * read (events, clicks) coalesce to at most one waiting behind the one out.
 */
export function createPoll(read: PollRead, options: PollOptions): Poll {
  const { timeLimitMs, immediate = true } = options;
  let intervalMs = options.intervalMs;
  const limitOf = () => timeLimitMs ?? (intervalMs === null ? POLL_TIME_LIMIT_CAP_MS : pollTimeLimit(intervalMs));
  let current: Promise<void> | null = null;
  let busy: object | null = null;
  let controller: AbortController | null = null;
  let waiters: (() => void)[] = [];
  let timer: ReturnType<typeof setInterval> | null = null;
  let started = false;
  // A stop ends the reads of its generation; a later start begins a new one.
  let generation = 0;

  const once = async () => {
    const limitMs = limitOf();
    const c = new AbortController();
    controller = c;
    const limit = setTimeout(() => c.abort(new TimeLimitError(limitMs)), limitMs);
    const ended = new Promise<void>((resolve) => c.signal.addEventListener('abort', () => resolve(), { once: true }));
    try {
      // A read that ignores its signal still frees the poll at the time limit.
      await Promise.race([Promise.resolve().then(() => read(c.signal)), ended]);
    } catch (e) {
      if (!c.signal.aborted) console.warn('[poll] read failed:', e);
    } finally {
      clearTimeout(limit);
      if (controller === c) controller = null;
    }
  };

  const drive = () => {
    const mine = generation;
    const token = {};
    busy = token;
    current = (async () => {
      while (waiters.length > 0 && mine === generation) {
        const served = waiters;
        waiters = [];
        await once();
        for (const done of served) done();
      }
      // Cleared in the same step that saw no waiter, so a reload never finds a run that is ending.
      if (busy === token) {
        busy = null;
        current = null;
      }
    })();
    return current;
  };

  const reload = () => {
    const answered = new Promise<void>((resolve) => waiters.push(resolve));
    if (busy === null) void drive();
    return answered;
  };

  const refresh = () => {
    const stale = controller;
    const answered = reload();
    stale?.abort();
    return answered;
  };

  const join = () => current ?? reload();

  const startTimer = () => {
    if (intervalMs !== null) timer = setInterval(() => void join(), intervalMs);
  };

  return {
    reload,
    refresh,
    join,
    start() {
      if (started) return;
      started = true;
      if (immediate) void join();
      startTimer();
    },
    stop() {
      started = false;
      if (timer !== null) clearInterval(timer);
      timer = null;
      generation += 1;
      busy = null;
      current = null;
      const dropped = waiters;
      waiters = [];
      for (const done of dropped) done();
      controller?.abort();
    },
    setIntervalMs(next) {
      if (next === intervalMs) return;
      intervalMs = next;
      if (!started) return;
      if (timer !== null) clearInterval(timer);
      timer = null;
      startTimer();
    },
  };
}

export interface PollControl {
  /** A fresh read, coalesced behind the one out: for events. */
  reload(): Promise<void>;
  /** A fresh read at once, the one out aborted: for a user's action or a reset. */
  refresh(): Promise<void>;
  /** The read that is out, or a new one: for a second timer of the same read. */
  join(): Promise<void>;
}

/**
 * Runs `read` at mount and every `intervalMs` until unmount, on a poll of
 * `createPoll`; after unmount `reload` and `refresh` do nothing. `intervalMs`
 * may change (the timer restarts, no read is sent for it); null: reads only at
 * mount and when asked. The other options are read once, at mount.
 */
export function usePolling(read: PollRead, intervalMs: number | null, options: Omit<PollOptions, 'intervalMs'> = {}): PollControl {
  const readNow = useRef(read);
  readNow.current = read;
  const mounted = useRef(false);
  const [poll] = useState(() => createPoll((signal) => readNow.current(signal), { ...options, intervalMs }));

  useEffect(() => {
    mounted.current = true;
    poll.start();
    return () => {
      mounted.current = false;
      poll.stop();
    };
  }, [poll]);

  useEffect(() => poll.setIntervalMs(intervalMs), [poll, intervalMs]);

  return useMemo(
    () => ({
      reload: () => (mounted.current ? poll.reload() : Promise.resolve()),
      refresh: () => (mounted.current ? poll.refresh() : Promise.resolve()),
      join: () => (mounted.current ? poll.join() : Promise.resolve()),
    }),
    [poll],
  );
}
