import { act, cleanup, screen } from '@testing-library/react';
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { expect, onTestFinished, vi } from 'vitest';
import { resetApiClientForTests } from '../../src/api/client';
import { resetServerEventsForTests } from '../../src/api/events';
import { resetSharedActionsForTests } from '../../src/api/sharedAction';
import { AppWideNotices } from '../../src/layout/AppWideNotices';
import { resetNoticesForTests, useAppWideTeller } from '../../src/layout/appWideTeller';
import { checkArguments } from '../pages/lib/command-args.mjs';
import i18n from '../../src/i18n';

export type ShellHandler = (args: Record<string, unknown>) => unknown;

/**
 * A stand-in for the shell's page channel; answers from `handlers`, after the
 * shell dispatcher's argument checks (the table the page tests' stand-in uses).
 */
export function installShell(handlers: Record<string, ShellHandler>) {
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    const h = handlers[name];
    if (!h) throw `unknown command ${name}`;
    checkArguments(name, args);
    return h(args);
  });
  const listen = vi.fn(async () => () => {});
  window.__TOVRIN__ = { invoke, listen };
  return { invoke, listen };
}

export function removeShell(): void {
  delete window.__TOVRIN__;
}

export interface RecordedFetch {
  url: string;
  method: string;
  headers: Headers;
  body: unknown;
  signal?: AbortSignal | null;
}

export type Handler = (req: RecordedFetch) => Response | Promise<Response>;

/** Stubs fetch; `respond` decides each answer. */
export function stubFetch(respond: (req: RecordedFetch, index: number) => Response | Promise<Response>) {
  const calls: RecordedFetch[] = [];
  const fn = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const req: RecordedFetch = {
      url: String(input),
      method: (init.method ?? 'GET').toUpperCase(),
      headers: new Headers(init.headers),
      body: init.body,
      signal: init.signal,
    };
    calls.push(req);
    return respond(req, calls.length - 1);
  });
  vi.stubGlobal('fetch', fn);
  return { calls, fn };
}

/** The answer of a server that accepts the connection and never answers; only an abort ends it. */
export function neverAnswers(req: RecordedFetch): Promise<Response> {
  return new Promise((_, reject) => {
    req.signal?.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')));
  });
}

export function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

/**
 * A fake server that answers `METHOD path` from a route table tests may change
 * (`routes[key] = …` or `set`); `fallback` answers the rest. `pathOf` picks the
 * path part of the key (the pathname unless told otherwise).
 */
export function routeServer(
  routes: Record<string, Handler>,
  { fallback = () => json({ ok: true }), pathOf = (c) => new URL(c.url).pathname }: { fallback?: Handler; pathOf?: (c: RecordedFetch) => string } = {},
) {
  const table = { ...routes };
  const keyOf = (c: RecordedFetch) => `${c.method} ${pathOf(c)}`;
  const stub = stubFetch((req) => (table[keyOf(req)] ?? fallback)(req));
  const requests = (route: string) => stub.calls.filter((c) => keyOf(c) === route);
  return {
    ...stub,
    routes: table,
    set(route: string, h: Handler) {
      table[route] = h;
    },
    requests,
    count: (route: string) => requests(route).length,
  };
}

export class FakeWebSocket {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSING = 2;
  static CLOSED = 3;
  static instances: FakeWebSocket[] = [];

  readyState = FakeWebSocket.CONNECTING;
  onopen: ((ev: Event) => void) | null = null;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  onclose: ((ev: CloseEvent) => void) | null = null;
  onerror: ((ev: Event) => void) | null = null;

  constructor(public url: string) {
    FakeWebSocket.instances.push(this);
  }

  open(): void {
    this.readyState = FakeWebSocket.OPEN;
    this.onopen?.(new Event('open'));
  }

  receive(data: unknown): void {
    this.onmessage?.({ data } as MessageEvent);
  }

  serverClose(): void {
    this.readyState = FakeWebSocket.CLOSED;
    this.onclose?.({} as CloseEvent);
  }

  close(): void {
    this.readyState = FakeWebSocket.CLOSED;
  }
}

/** Lets pending promise callbacks run (works under fake timers too). */
export async function flush(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

/** Lets pending promises and the renders they cause run. */
export async function settle(rounds = 40): Promise<void> {
  await act(async () => {
    await flush(rounds);
  });
}

/** Advances the fake clock by `ms` and renders what it set off. */
export async function tick(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** A small image answer, for thumbnail, crop and media requests. */
export function png(bytes: number[] = [1]): Response {
  return new Response(new Blob([new Uint8Array(bytes)], { type: 'image/png' }), { status: 200 });
}

/** Replaces the object-URL functions jsdom lacks; URLs count up as `${prefix}/1`, `${prefix}/2`, … */
export function stubObjectUrls(prefix = 'blob:test') {
  let n = 0;
  const create = vi.fn(() => `${prefix}/${++n}`);
  const revoke = vi.fn();
  URL.createObjectURL = create;
  URL.revokeObjectURL = revoke;
  return { create, revoke };
}

/** A fresh server client and event stream, the stream on FakeWebSocket. */
export function freshServerClient(): void {
  resetApiClientForTests();
  resetServerEventsForTests();
  vi.stubGlobal('WebSocket', FakeWebSocket);
}

/** Unmounts what a test rendered and undoes its fake clock, stubbed globals and spies. */
export function restoreTestEnv(): void {
  cleanup();
  resetSharedActionsForTests();
  resetNoticesForTests();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}

/** A promise that the test settles by hand. */
export function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Runs `check` with the window in `language`, then puts English back whatever happened. */
export async function inLanguage(language: string, check: () => void | Promise<void>): Promise<void> {
  try {
    await act(async () => {
      await i18n.changeLanguage(language);
    });
    await check();
  } finally {
    await act(async () => {
      await i18n.changeLanguage('en');
    });
  }
}

/** The notices the frame shows, oldest first: each one's title (its job), its text, and whether it tells a failure. */
export function frameNotices(): { title: string; text: string; failed: boolean }[] {
  return screen.queryAllByTestId('app-notice').map((n) => ({
    title: n.querySelector('[data-testid="app-notice-title"]')?.textContent ?? '',
    text: n.querySelector('[data-testid="app-notice-text"]')?.textContent ?? '',
    failed: n.dataset.failed === 'true',
  }));
}

function NoticeFrame() {
  useAppWideTeller();
  return createElement(AppWideNotices);
}

/**
 * The frame's teller and notice list, in a root of their own that outlives the views a test
 * mounts and unmounts (as the frame outlives the pages), until the test ends.
 */
export function mountNoticeFrame(): void {
  resetNoticesForTests();
  const container = document.body.appendChild(document.createElement('div'));
  const root = createRoot(container);
  act(() => root.render(createElement(NoticeFrame)));
  onTestFinished(() => {
    act(() => root.unmount());
    container.remove();
    resetNoticesForTests();
  });
}

/** Work the user starts on a view and leaves while it runs; the test serves its request held until `end`. */
export interface LeftWork {
  /** Mounts the view, on the first visit and on each return, and lets it read what it shows. */
  mount: () => unknown;
  /** Starts the work as the user does. */
  start: () => unknown;
  /** On a return while it runs: checks that it shows as running, and tries to start it again. */
  again: () => unknown;
  /** How many requests of the work went out. */
  sent: () => number;
  /** Answers the held request: a refusal, or a success the view has a result line for. */
  end: () => unknown;
  /** The job the notice is titled with, and what it says. */
  job: string;
  said: string;
  /** Whether it is told as a failure (a refusal the view explains may be told as a plain result). */
  failed?: boolean;
  /** What the next visit shows of it, and what it allows then. */
  shown: () => unknown;
}

/**
 * Start, leave, come back while it runs (it shows as running and a second start sends nothing),
 * leave again, the server answers: the result is told in the frame's notices, titled with its job,
 * and the next visit shows it.
 */
export async function leaveWhileItRuns(work: LeftWork): Promise<void> {
  mountNoticeFrame();
  await work.mount();
  await work.start();
  cleanup();
  await work.mount();
  await work.again();
  expect(work.sent()).toBe(1);

  cleanup();
  await act(async () => {
    await work.end();
    await flush(40);
  });
  expect(frameNotices()).toEqual([{ title: work.job, text: work.said, failed: work.failed ?? true }]);
  await work.mount();
  await work.shown();
}
