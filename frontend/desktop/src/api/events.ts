import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { apiFetch, getApiPort, getApiToken, setApiPort } from './client';
import { isPlainObject } from './records';
import { withTimeLimit } from './timeLimit';

type Callback = (payload: unknown) => void;

const RETRY_MS = 5_000;
export const TICKET_REQUEST_MS = 8_000;

const subscribers = new Map<string, Set<Callback>>();
let socket: WebSocket | null = null;
let socketPort = 0;
let attempt: Promise<void> | null = null;
let retryTimer: ReturnType<typeof setTimeout> | null = null;

export function subscribeServerEvent(event: string, callback: Callback): () => void {
  let set = subscribers.get(event);
  if (!set) {
    set = new Set();
    subscribers.set(event, set);
  }
  // Wrap so the same function subscribed twice counts twice, like a list.
  const entry: Callback = (p) => callback(p);
  set.add(entry);
  return () => {
    subscribers.get(event)?.delete(entry);
  };
}

export function dispatchServerEvent(event: string, payload: unknown): void {
  const set = subscribers.get(event);
  if (!set) return;
  for (const cb of [...set]) {
    // One broken subscriber must not starve the others.
    try {
      cb(payload);
    } catch (e) {
      console.error(`[WS] subscriber of "${event}" failed:`, e);
    }
  }
}

export interface ServerEventMessage {
  event: string;
  data: unknown;
}

/** One frame of the stream; throws when it is not `{event, data}` JSON text. */
export function parseServerEventMessage(raw: unknown): ServerEventMessage {
  if (typeof raw !== 'string') throw new Error('non-text frame');
  const parsed: unknown = JSON.parse(raw);
  if (!isPlainObject(parsed)) throw new Error('frame is not a JSON object');
  const event = parsed.event;
  if (typeof event !== 'string' || event.length === 0) throw new Error('frame has no event name');
  return { event, data: Object.prototype.hasOwnProperty.call(parsed, 'data') ? parsed.data : undefined };
}

function onMessage(raw: unknown): void {
  let msg: ServerEventMessage;
  try {
    msg = parseServerEventMessage(raw);
  } catch (e) {
    console.warn('[WS] Failed to parse message:', e);
    return;
  }
  dispatchServerEvent(msg.event, msg.data);
}

function scheduleRetry(): void {
  if (retryTimer !== null) return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    void connectServerEvents();
  }, RETRY_MS);
}

function fetchTicket(): Promise<string> {
  // An unanswered ticket request counts as a failed connect; otherwise the stream would never come back.
  return withTimeLimit(TICKET_REQUEST_MS, async (signal) => {
    const res = await apiFetch('/api/ws-ticket', { signal });
    // A refused ticket request must not turn into a socket with a junk ticket.
    if (!res.ok) throw new Error(`ticket request failed: HTTP ${res.status}`);
    const body: unknown = await res.json();
    if (!isPlainObject(body) || typeof body.ticket !== 'string' || body.ticket.length === 0) {
      throw new Error('ticket answer holds no ticket');
    }
    return body.ticket;
  });
}

async function runAttempt(): Promise<void> {
  if (!getApiToken()) return;
  try {
    const ticket = await fetchTicket();
    socketPort = getApiPort();
    const ws = new WebSocket(`ws://127.0.0.1:${socketPort}/ws?ticket=${encodeURIComponent(ticket)}`);
    socket = ws;
    ws.onopen = () => dispatchServerEvent('ws:reconnected', Date.now());
    ws.onmessage = (ev: MessageEvent) => onMessage(ev.data);
    ws.onclose = () => {
      if (socket === ws) socket = null;
      scheduleRetry();
    };
  } catch (e) {
    console.warn('[WS] Connection attempt failed (will retry in 5s):', e instanceof Error ? e.message : String(e));
    scheduleRetry();
  }
}

function socketAlive(): boolean {
  return socket !== null && (socket.readyState === WebSocket.OPEN || socket.readyState === WebSocket.CONNECTING);
}

/** Points the client and the event stream at a server that came back on `port`. */
export function moveToServerPort(port: number): void {
  if (setApiPort(port)) void followServerPort();
}

/**
 * After the client moved to another port: drops a socket on the old port and
 * connects at once on the new one, rather than at the next retry.
 */
function followServerPort(): Promise<void> {
  if (socket !== null && socketPort !== getApiPort()) {
    const old = socket;
    socket = null;
    old.onclose = null;
    old.onmessage = null;
    old.close();
  }
  if (retryTimer !== null) {
    clearTimeout(retryTimer);
    retryTimer = null;
  }
  return connectServerEvents();
}

export function connectServerEvents(): Promise<void> {
  if (socketAlive()) return Promise.resolve();
  if (attempt) return attempt;
  const current = runAttempt().finally(() => {
    if (attempt === current) attempt = null;
  });
  attempt = current;
  return current;
}

/** Latest payload of `event` seen while the component is mounted. */
export function useServerEvent<T = unknown>(event: string): T | undefined {
  const [value, setValue] = useState<{ v: T } | undefined>(undefined);
  useEffect(() => {
    void connectServerEvents();
    return subscribeServerEvent(event, (payload) => {
      // Equal primitives cause no render; every object or array is new.
      setValue((prev) => (prev !== undefined && Object.is(prev.v, payload) ? prev : { v: payload as T }));
    });
  }, [event]);
  return value?.v;
}

/** Calls the latest `handler` once per `event` while mounted. */
export function useServerEventHandler<T = unknown>(event: string, handler: (payload: T) => void): void {
  const ref = useRef(handler);
  useLayoutEffect(() => {
    ref.current = handler;
  });
  useEffect(() => {
    void connectServerEvents();
    return subscribeServerEvent(event, (payload) => ref.current(payload as T));
  }, [event]);
}

/** Test hook: forget the socket, timers and subscribers. */
export function resetServerEventsForTests(): void {
  if (retryTimer !== null) clearTimeout(retryTimer);
  retryTimer = null;
  const s = socket;
  socket = null;
  attempt = null;
  if (s) {
    s.onclose = null;
    s.onmessage = null;
    s.onopen = null;
    try {
      s.close();
    } catch {
      // already gone
    }
  }
  subscribers.clear();
}
