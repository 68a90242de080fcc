import { apiBase, getApiPort, getApiToken, initApiPort, initApiToken } from '../api/client';
import { toBackendStatus, toServerIdentity, type BackendStatus } from '../api/backendStatus';
import { requestPlain } from '../api/request';
import { pause } from '../api/pause';
import { markServerReady } from '../api/serverConfig';
import { TimeLimitError } from '../api/timeLimit';
import { errorWords } from '../api/errorText';
import i18n from '../i18n';
import { callShell, isInShell } from '../shell/bridge';

export const GATE_ATTEMPTS = 60;
export const GATE_INTERVAL_MS = 500;
export const GATE_REQUEST_TIMEOUT_MS = 4_000;
/** A request that fails this long after it started means something is there but stuck. */
export const GATE_SLOW_FAILURE_MS = 3_000;

/** What the error screen needs besides the text, so that no screen reads it back out of the words. */
export interface HeldPort {
  /** Null when the shell did not say which. */
  port: number | null;
  /** Our own server from another start holds it, not some other program. */
  anotherCopy: boolean;
}

export class BackendStartupError extends Error {
  readonly busy: boolean;
  /** Null when nothing of ours is known to hold the port; undefined when only the shell's own words say. */
  readonly held: HeldPort | null | undefined;
  /** The server answers but turns the app's token down: it did start. */
  readonly tokenRefused: boolean;
  constructor(message: string, busy: boolean, held?: HeldPort | null, tokenRefused = false) {
    super(message);
    this.name = 'BackendStartupError';
    this.busy = busy;
    this.held = held;
    this.tokenRefused = tokenRefused;
  }
}

export function isBackendStartupError(e: unknown): e is BackendStartupError {
  return e instanceof BackendStartupError;
}

export function attemptText(attempt: number): string {
  if (attempt === 0) return i18n.t('common:boot.status.locating');
  if (attempt <= 5) return i18n.t('common:boot.status.startingService');
  return i18n.t('common:boot.status.waiting', { attempt, total: GATE_ATTEMPTS });
}

export function anotherCopyText(pid: number | null, port: number | null): string {
  // A pid or port nobody read is not made up: the text then names neither.
  // 0 is what an identity answer without a pid reads as; no server runs as pid 0.
  if (!pid || port === null) return i18n.t('common:boot.reason.anotherCopyUnknown');
  return i18n.t('common:boot.reason.anotherCopy', { pid, port });
}

/** The shell's reason for a server that never came up; null when its cause has no text. */
export function causeText(status: BackendStatus): string | null {
  const port = status.port;
  switch (status.cause) {
    case 'port_owned_by_other': {
      const who = status.occupant ? { name: status.occupant.name, pid: status.occupant.pid } : null;
      if (port === null) {
        return who ? i18n.t('common:boot.reason.portOccupiedByNoPort', who) : i18n.t('common:boot.reason.portOccupiedNoPort');
      }
      return who ? i18n.t('common:boot.reason.portOccupiedBy', { port, ...who }) : i18n.t('common:boot.reason.portOccupied', { port });
    }
    case 'foreign_server':
      return anotherCopyText(status.occupant?.pid ?? null, port);
    default:
      return null;
  }
}

/** The port a blocking cause is about (its port null when the shell named none), or null. */
export function heldPort(status: BackendStatus): HeldPort | null {
  if (!isBlockingCause(status.cause)) return null;
  return { port: status.port, anotherCopy: status.cause === 'foreign_server' };
}

/** Causes that no amount of waiting fixes: something else holds the port. */
export function isBlockingCause(cause: string | null | undefined): boolean {
  return cause === 'port_owned_by_other' || cause === 'foreign_server';
}

function messageOf(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message;
  return fallback;
}

class RequestFailed extends Error {}

async function request(url: string, headers?: Record<string, string>): Promise<Response> {
  try {
    return await requestPlain(url, { headers, cache: 'no-store', timeLimitMs: GATE_REQUEST_TIMEOUT_MS });
  } catch (e) {
    // The runtime's own words for a refused connection ("Load failed") say nothing to a person: errorWords maps them.
    const reason =
      e instanceof TimeLimitError
        ? i18n.t('common:boot.check.noAnswer', { seconds: e.ms / 1000 })
        : errorWords(e) || i18n.t('common:boot.check.fetchFailed');
    throw new RequestFailed(reason);
  }
}

async function shellStatus(): Promise<BackendStatus | null> {
  try {
    return toBackendStatus(await callShell('get_backend_status'));
  } catch (e) {
    console.warn('[startup] get_backend_status failed:', e);
    return null;
  }
}

/** `check` is the whole "last check" text; `refused`: the server turned the token down, which waiting does not change. */
type TokenCheck = { ok: true } | { ok: false; check: string; refused: boolean };

async function checkToken(base: string, port: number): Promise<TokenCheck> {
  const shellFailed = (detail: string) => ({ ok: false as const, check: i18n.t('common:boot.check.tokenRejected', { port, detail }), refused: false });
  try {
    await initApiToken();
  } catch (e) {
    return shellFailed(messageOf(e, i18n.t('common:boot.check.tokenInitFailed')));
  }
  const token = getApiToken();
  if (!token) return shellFailed(i18n.t('common:boot.check.tokenMissing'));
  const res = await request(`${base}/api/ingestion/status`, { 'X-Tovrin-Token': token });
  if (res.ok) return { ok: true };
  // The body is the server's JSON for a developer, not words for the user.
  if (res.status === 401 || res.status === 403) return { ok: false, check: i18n.t('common:boot.check.tokenRefused', { port }), refused: true };
  return { ok: false, check: i18n.t('common:boot.check.httpStatus', { port, status: res.status }), refused: false };
}

/** Throws BackendStartupError when the server on the port is not the shell's own. */
async function checkInstance(base: string, port: number): Promise<void> {
  if (!isInShell()) return;
  const status = await shellStatus();
  const expected = status?.instanceId ?? '';
  const token = getApiToken();
  if (!status || !expected || !token) return;
  let identity;
  try {
    const res = await request(`${base}/api/desktop/identity`, { 'X-Tovrin-Token': token });
    if (!res.ok) return;
    identity = toServerIdentity(await res.json());
  } catch (e) {
    console.warn('[startup] identity check failed:', e);
    return;
  }
  if (identity.instanceId === expected) return;
  // Waiting does not help here and the user has to act: a failure, not "busy".
  throw new BackendStartupError(anotherCopyText(identity.pid, port), false, { port, anotherCopy: true });
}

/**
 * Holds the interface back until the shell's own server answers with our
 * token. Calls `onStatus` at the start of every attempt and `onReady` once.
 */
export async function waitForBackend(onReady: () => void, onStatus: (text: string) => void): Promise<void> {
  let lastCheck = '';
  // The port the last check was made on: a check of another port than the one held says nothing about it.
  let checkedPort: number | null = null;
  let busy = false;
  // The last round ended with the server refusing the token: no "wait" advice then.
  let refused = false;

  for (let attempt = 0; attempt < GATE_ATTEMPTS; attempt++) {
    if (attempt > 0) await pause(GATE_INTERVAL_MS);
    await initApiPort();
    const port = getApiPort();
    checkedPort = port;
    const base = apiBase();
    onStatus(attemptText(attempt));
    refused = false;

    const started = Date.now();
    try {
      const status = await request(`${base}/api/status`);
      if (!status.ok) {
        busy = true;
        lastCheck = i18n.t('common:boot.check.httpStatus', { port, status: status.status });
        continue;
      }
      const token = await checkToken(base, port);
      if (!token.ok) {
        busy = true;
        refused = token.refused;
        lastCheck = token.check;
        continue;
      }
    } catch (e) {
      if (!(e instanceof RequestFailed)) throw e;
      if (Date.now() - started >= GATE_SLOW_FAILURE_MS) busy = true;
      lastCheck = i18n.t('common:boot.check.requestFailed', {
        port,
        reason: e.message || i18n.t('common:boot.check.fetchFailed'),
      });
      continue;
    }

    await checkInstance(base, port);
    markServerReady();
    onReady();
    return;
  }

  // A server that refuses the token will not take it by waiting: a failure, without the advice to wait.
  if (refused) busy = false;
  let reason = i18n.t('common:boot.reason.failed');
  let held: HeldPort | null | undefined = null;
  let shellSaid = false;
  if (isInShell()) {
    const status = await shellStatus();
    if (status) {
      const text = causeText(status);
      shellSaid = text !== null || Boolean(status.error);
      if (text !== null) {
        reason = text;
        held = heldPort(status);
        // Something else holds the port: show it as a failure with its port, not as slow.
        if (isBlockingCause(status.cause)) busy = false;
      } else if (status.error) {
        reason = status.error;
        // The shell's own words: the screen reads the port from them.
        held = undefined;
      }
    }
  }
  // A server that answers and refuses the token is up: the refusal is the whole story.
  if (refused && !shellSaid) throw new BackendStartupError(lastCheck, false, null, true);
  if (lastCheck && (held == null || held.port === checkedPort)) {
    reason = i18n.t('common:boot.reason.lastCheck', { reason: reason.replace(/\.$/, ''), check: lastCheck });
  }
  throw new BackendStartupError(reason, busy, held);
}
