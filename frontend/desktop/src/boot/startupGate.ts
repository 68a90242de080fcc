import { DEFAULT_PORT, apiBase, getApiPort, getApiToken, initApiPort, initApiToken } from '../api/client';
import { toBackendStatus, toServerIdentity, type BackendStatus } from '../api/backendStatus';
import { requestPlain } from '../api/request';
import { markServerReady } from '../api/serverConfig';
import { TimeLimitError } from '../api/timeLimit';
import { callShell, isInShell } from '../shell/bridge';

export const GATE_ATTEMPTS = 60;
export const GATE_INTERVAL_MS = 500;
export const GATE_REQUEST_TIMEOUT_MS = 4_000;
/** A request that fails this long after it started means something is there but stuck. */
export const GATE_SLOW_FAILURE_MS = 3_000;

export class BackendStartupError extends Error {
  readonly busy: boolean;
  constructor(message: string, busy: boolean) {
    super(message);
    this.name = 'BackendStartupError';
    this.busy = busy;
  }
}

export function isBackendStartupError(e: unknown): e is BackendStartupError {
  return e instanceof BackendStartupError;
}

export function attemptText(attempt: number): string {
  if (attempt === 0) return 'Locating background service…';
  if (attempt <= 5) return 'Starting background service…';
  return `Waiting for background service… (${attempt}/${GATE_ATTEMPTS})`;
}

export function anotherCopyText(pid: number, port: number): string {
  return `Another copy of the Tovrin sync server is running (PID ${pid}) on port ${port}. Quit the other copy, then restart Tovrin Sync AI.`;
}

/** The shell's reason for a server that never came up; null when its cause has no text. */
export function causeText(status: BackendStatus): string | null {
  const port = status.port ?? DEFAULT_PORT;
  switch (status.cause) {
    case 'port_owned_by_other':
      return status.occupant
        ? `Port ${port} is occupied by ${status.occupant.name} (PID ${status.occupant.pid}). Quit that program, then restart Tovrin Sync AI.`
        : `Port ${port} is occupied by another program. Quit it, then restart Tovrin Sync AI.`;
    case 'foreign_server':
      return anotherCopyText(status.occupant?.pid ?? 0, port);
    default:
      return null;
  }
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
    const reason = e instanceof TimeLimitError ? `no answer within ${e.ms / 1000} s` : messageOf(e, 'fetch failed');
    throw new RequestFailed(reason);
  }
}

async function shellStatus(): Promise<BackendStatus | null> {
  try {
    return toBackendStatus(await callShell<unknown>('get_backend_status'));
  } catch (e) {
    console.warn('[startup] get_backend_status failed:', e);
    return null;
  }
}

type TokenCheck = { ok: true } | { ok: false; detail: string };

async function checkToken(base: string): Promise<TokenCheck> {
  try {
    await initApiToken();
  } catch (e) {
    return { ok: false, detail: messageOf(e, 'token init failed') };
  }
  const token = getApiToken();
  if (!token) return { ok: false, detail: 'app token missing' };
  const res = await request(`${base}/api/ingestion/status`, { 'X-Tovrin-Token': token });
  if (res.ok) return { ok: true };
  let body = '';
  try {
    body = (await res.text()).trim();
  } catch {
    body = '';
  }
  return { ok: false, detail: body || `HTTP ${res.status}` };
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
  throw new BackendStartupError(anotherCopyText(identity.pid, port), false);
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/**
 * Holds the interface back until the shell's own server answers with our
 * token. Calls `onStatus` at the start of every attempt and `onReady` once.
 */
export async function waitForBackend(onReady: () => void, onStatus: (text: string) => void): Promise<void> {
  let lastCheck = '';
  let busy = false;

  for (let attempt = 0; attempt < GATE_ATTEMPTS; attempt++) {
    if (attempt > 0) await sleep(GATE_INTERVAL_MS);
    await initApiPort();
    const port = getApiPort();
    const base = apiBase();
    onStatus(attemptText(attempt));

    const started = Date.now();
    try {
      const status = await request(`${base}/api/status`);
      if (!status.ok) {
        busy = true;
        lastCheck = `port ${port} returned HTTP ${status.status}`;
        continue;
      }
      const token = await checkToken(base);
      if (!token.ok) {
        busy = true;
        lastCheck = `port ${port} rejected this app token (${token.detail})`;
        continue;
      }
    } catch (e) {
      if (!(e instanceof RequestFailed)) throw e;
      if (Date.now() - started >= GATE_SLOW_FAILURE_MS) busy = true;
      lastCheck = `port ${port}: ${e.message || 'fetch failed'}`;
      continue;
    }

    await checkInstance(base, port);
    markServerReady();
    onReady();
    return;
  }

  let reason = 'Backend failed to start';
  if (isInShell()) {
    const status = await shellStatus();
    if (status) {
      const text = causeText(status);
      if (text !== null) {
        reason = text;
        // Something else holds the port: show it as a failure with its port, not as slow.
        if (isBlockingCause(status.cause)) busy = false;
      } else if (status.error) {
        reason = status.error;
      }
    }
  }
  if (lastCheck) reason += `. Last check: ${lastCheck}`;
  throw new BackendStartupError(reason, busy);
}
