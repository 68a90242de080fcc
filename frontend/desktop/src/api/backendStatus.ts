import { isPlainObject } from './records';

// The shell's answer of `get_backend_status`, read defensively: it comes over
// the page channel and older shells may omit fields.

export interface Occupant {
  name: string;
  pid: number;
}

export interface BackendStatus {
  alive: boolean;
  pid: number | null;
  error: string | null;
  state: string;
  cause: string | null;
  attempts: number;
  sinceMs: number | null;
  port: number | null;
  instanceId: string;
  occupant: Occupant | null;
}

const PID_MAX = 4_294_967_295;

function wholeNumber(v: unknown, max: number): number | null {
  return typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= max ? v : null;
}

function shortText(v: unknown, max = 500): string | null {
  if (typeof v !== 'string' || v.length === 0) return null;
  return v.length > max ? `${v.slice(0, max - 1)}…` : v;
}

export function toOccupant(v: unknown): Occupant | null {
  if (!isPlainObject(v)) return null;
  const pid = wholeNumber(v.pid, PID_MAX);
  if (pid === null) return null;
  return { name: shortText(v.name, 200) ?? '', pid };
}

export function toBackendStatus(raw: unknown): BackendStatus {
  const o = isPlainObject(raw) ? raw : {};
  const port = wholeNumber(o.port, 65_535);
  return {
    alive: o.alive === true,
    pid: wholeNumber(o.pid, PID_MAX),
    error: shortText(o.error, 2_000),
    state: typeof o.state === 'string' ? o.state : '',
    cause: shortText(o.cause, 100),
    attempts: wholeNumber(o.attempts, Number.MAX_SAFE_INTEGER) ?? 0,
    sinceMs: typeof o.sinceMs === 'number' && Number.isFinite(o.sinceMs) ? o.sinceMs : null,
    port: port !== null && port > 0 ? port : null,
    instanceId: typeof o.instanceId === 'string' ? o.instanceId : '',
    occupant: toOccupant(o.occupant),
  };
}

/** The identity answer of `/api/desktop/identity`. */
export interface ServerIdentity {
  instanceId: string;
  pid: number;
}

export function toServerIdentity(raw: unknown): ServerIdentity {
  const o = isPlainObject(raw) ? raw : {};
  return {
    instanceId: typeof o.instanceId === 'string' ? o.instanceId : '',
    pid: wholeNumber(o.pid, PID_MAX) ?? 0,
  };
}
