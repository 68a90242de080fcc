import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetApiClientForTests } from '../../src/api/client';
import { isServerReady, resetServerConfigForTests } from '../../src/api/serverConfig';
import {
  BackendStartupError,
  GATE_ATTEMPTS,
  attemptText,
  causeText,
  heldPort,
  waitForBackend,
} from '../../src/boot/startupGate';
import { toBackendStatus } from '../../src/api/backendStatus';
import { installShell, json, removeShell, stubFetch, type RecordedFetch, type ShellHandler } from './helpers';

const ID = 'shell-123';

function shell(overrides: Record<string, ShellHandler> = {}) {
  return installShell({
    get_backend_port: () => 7827,
    get_api_token: () => 'tok',
    get_backend_status: () => ({ alive: true, state: 'healthy', instanceId: ID, port: 7827, cause: null, occupant: null }),
    ...overrides,
  });
}

type Route = (req: RecordedFetch) => Response | Promise<Response>;

/** Answers by path; the default is a healthy server of our instance. */
function server(routes: Record<string, Route> = {}) {
  return stubFetch((req) => {
    const path = new URL(req.url).pathname;
    const r = routes[path];
    if (r) return r(req);
    if (path === '/api/status') return json({ ok: true });
    if (path === '/api/ingestion/status') return json({ queued: 0 });
    if (path === '/api/desktop/identity') return json({ instanceId: ID, pid: 42 });
    return json({}, 404);
  });
}

async function runGate() {
  const statuses: string[] = [];
  const onReady = vi.fn();
  const p = waitForBackend(onReady, (t) => statuses.push(t));
  const outcome = p.then(
    () => ({ ok: true as const }),
    (e: unknown) => ({ ok: false as const, error: e as BackendStartupError }),
  );
  await vi.runAllTimersAsync();
  return { ...(await outcome), statuses, onReady };
}

beforeEach(() => {
  vi.useFakeTimers();
  resetApiClientForTests();
  resetServerConfigForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  removeShell();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('attempt texts', () => {
  it.each([
    [0, 'Locating background service…'],
    [1, 'Starting background service…'],
    [5, 'Starting background service…'],
    [6, 'Waiting for background service… (6/60)'],
    [59, 'Waiting for background service… (59/60)'],
  ])('attempt %i', (n, text) => {
    expect(attemptText(n)).toBe(text);
  });
});

describe('waitForBackend', () => {
  it('passes at once against our own server and releases held settings', async () => {
    shell();
    const { calls } = server();
    const r = await runGate();
    expect(r.ok).toBe(true);
    expect(r.onReady).toHaveBeenCalledTimes(1);
    expect(r.statuses).toEqual(['Locating background service…']);
    expect(isServerReady()).toBe(true);
    expect(calls.map((c) => new URL(c.url).pathname)).toEqual(['/api/status', '/api/ingestion/status', '/api/desktop/identity']);
    expect(calls[0]!.url).toBe('http://127.0.0.1:7827/api/status');
    expect(calls[0]!.headers.has('X-Tovrin-Token')).toBe(false);
    expect(calls[1]!.headers.get('X-Tovrin-Token')).toBe('tok');
  });

  it('a refused port runs all 60 rounds, 500 ms apart, and fails as not busy', async () => {
    shell({ get_backend_status: () => ({ state: 'recovering', instanceId: ID }) });
    const { calls } = server({ '/api/status': () => Promise.reject(new TypeError('Failed to fetch')) });
    const t0 = Date.now();
    const r = await runGate();
    expect(r.ok).toBe(false);
    if (r.ok) return;
    expect(r.statuses).toHaveLength(GATE_ATTEMPTS);
    expect(r.statuses.slice(6, 8)).toEqual(['Waiting for background service… (6/60)', 'Waiting for background service… (7/60)']);
    expect(r.statuses.at(-1)).toBe('Waiting for background service… (59/60)');
    expect(calls).toHaveLength(GATE_ATTEMPTS);
    expect(Date.now() - t0).toBe((GATE_ATTEMPTS - 1) * 500);
    expect(r.error).toBeInstanceOf(BackendStartupError);
    expect(r.error.name).toBe('BackendStartupError');
    // the runtime's words for a refused connection ("Failed to fetch", WebKit's "Load failed") are ours
    expect(r.error.message).toBe('Backend failed to start. Last check: port 7827: The server could not be reached');
    expect(r.error.busy).toBe(false);
    expect(r.onReady).not.toHaveBeenCalled();
  });

  it('a server that answers 503 is busy', async () => {
    shell({ get_backend_status: () => ({ state: 'starting', instanceId: ID }) });
    server({ '/api/status': () => json({ error: 'not ready' }, 503) });
    const r = await runGate();
    expect(r.ok).toBe(false);
    if (r.ok) return;
    expect(r.error.busy).toBe(true);
    expect(r.error.message).toBe('Backend failed to start. Last check: port 7827 returned HTTP 503');
  });

  // A server that answers and refuses the token did start: its refusal is the reason, on a screen
  // of its own (tokenRefused), unless the shell says why its own server is not the one answering.
  const REFUSED = "port 7827 refused this app's access token";
  const failedWith = (check: string) => `Backend failed to start. Last check: ${check}`;
  it.each<[string, Record<string, ShellHandler>, Route | null, string, boolean, boolean]>([
    // the server's body is for a developer: the check says in words that the token was refused, and waiting is not advised
    ['the server refuses the token with JSON', {}, () => json({ error: 'invalid token' }, 403), REFUSED, false, true],
    ['the refusal has no body', {}, () => new Response('', { status: 401 }), REFUSED, false, true],
    [
      'a refusal while the shell says its own server failed',
      { get_backend_status: () => ({ state: 'failed', instanceId: ID, error: 'spawn failed' }) },
      () => json({ error: 'invalid token' }, 403),
      `spawn failed. Last check: ${REFUSED}`,
      false,
      false,
    ],
    ['the token check answers 503', {}, () => json({ error: 'not ready' }, 503), failedWith('port 7827 returned HTTP 503'), true, false],
    ['the shell fails with plain text', { get_api_token: () => Promise.reject('no token file') }, null, failedWith('port 7827 rejected this app token (token init failed)'), true, false],
    ['the shell fails with an error', { get_api_token: () => Promise.reject(new Error('Cannot read token')) }, null, failedWith('port 7827 rejected this app token (Cannot read token)'), true, false],
    ['the shell answers no token', { get_api_token: () => '' }, null, failedWith('port 7827 rejected this app token (app token missing)'), true, false],
  ])('%s', async (_name, handlers, ingestion, reason, busy, tokenRefused) => {
    shell({ get_backend_status: () => ({ state: 'healthy', instanceId: ID }), ...handlers });
    server(ingestion ? { '/api/ingestion/status': ingestion } : {});
    const r = await runGate();
    expect(r.ok).toBe(false);
    if (r.ok) return;
    expect([r.error.message, r.error.busy, r.error.tokenRefused]).toEqual([reason, busy, tokenRefused]);
  });

  it('a refusal after slow rounds is not told as busy', async () => {
    let round = 0;
    shell({ get_backend_status: () => ({ state: 'healthy', instanceId: ID }) });
    server({
      '/api/status': () => (++round <= 3 ? json({ error: 'not ready' }, 503) : json({ ok: true })),
      '/api/ingestion/status': () => json({ error: 'invalid token' }, 403),
    });
    const r = await runGate();
    expect(r.ok).toBe(false);
    if (r.ok) return;
    expect([r.error.message, r.error.busy, r.error.tokenRefused]).toEqual([REFUSED, false, true]);
  });

  it('stops in the same round on another instance, as a failure with its port', async () => {
    shell();
    server({ '/api/desktop/identity': () => json({ instanceId: 'someone-else', pid: 999 }) });
    const r = await runGate();
    expect(r.ok).toBe(false);
    if (r.ok) return;
    expect(r.statuses).toHaveLength(1);
    expect(r.error.message).toBe(
      'Another copy of the Tovrin sync server is running (PID 999) on port 7827. Quit the other copy, then restart Tovrin Sync AI.',
    );
    expect(r.error.busy).toBe(false);
    expect(r.error.held).toEqual({ port: 7827, anotherCopy: true });
  });

  it.each<[string, Record<string, ShellHandler>, Route | null]>([
    ['get_backend_status fails', { get_backend_status: () => Promise.reject('boom') }, null],
    ['the shell knows no instance id', { get_backend_status: () => ({ state: 'healthy' }) }, null],
    ['the identity answers 404', {}, () => json({}, 404)],
    ['the identity is not JSON', {}, () => new Response('<html>', { status: 200 })],
    ['the identity request fails', {}, () => Promise.reject(new TypeError('reset'))],
  ])('the instance check passes when %s', async (_name, handlers, identity) => {
    shell(handlers);
    server(identity ? { '/api/desktop/identity': identity } : {});
    const r = await runGate();
    expect(r.ok).toBe(true);
  });

  it('skips the instance check outside the shell', async () => {
    const { calls } = server({ '/api/desktop/identity': () => json({ instanceId: 'x', pid: 1 }) });
    const r = await runGate();
    expect(r.ok).toBe(true);
    expect(calls.map((c) => new URL(c.url).pathname)).not.toContain('/api/desktop/identity');
  });

  it('counts a request that hangs past its 4 s limit as busy', async () => {
    shell({ get_backend_status: () => ({ state: 'starting', instanceId: ID }) });
    // Every request hangs until the gate aborts it.
    vi.stubGlobal(
      'fetch',
      vi.fn(
        (_url: string, init: RequestInit) =>
          new Promise<Response>((_resolve, reject) => {
            init.signal?.addEventListener('abort', () => reject(init.signal?.reason));
          }),
      ),
    );
    const r = await runGate();
    expect(r.ok).toBe(false);
    if (r.ok) return;
    expect(r.error.busy).toBe(true);
    expect(r.error.message).toBe('Backend failed to start. Last check: port 7827: no answer within 4 s');
  });

  it('uses the shell cause for its reason and shows a held port as a failure', async () => {
    shell({
      get_backend_port: () => 7826,
      get_backend_status: () => ({
        alive: false,
        state: 'down',
        cause: 'port_owned_by_other',
        port: 7827,
        occupant: { name: 'nginx', pid: 311 },
        instanceId: ID,
      }),
    });
    server({ '/api/status': () => new Response('', { status: 404 }) });
    const r = await runGate();
    expect(r.ok).toBe(false);
    if (r.ok) return;
    // the last check was on the fallback port, not the held one: naming it beside the heading's port would contradict it
    expect(r.error.message).toBe('Port 7827 is occupied by nginx (PID 311). Quit that program, then restart Tovrin Sync AI.');
    expect(r.error.busy).toBe(false);
    expect(r.error.held).toEqual({ port: 7827, anotherCopy: false });
  });

  it('uses the shell error when the cause has no text', async () => {
    shell({ get_backend_status: () => ({ state: 'down', cause: 'exited', error: 'spawn failed: ENOENT', instanceId: ID }) });
    server({ '/api/status': () => Promise.reject(new TypeError('refused')) });
    const r = await runGate();
    expect(r.ok).toBe(false);
    if (r.ok) return;
    expect(r.error.message).toBe('spawn failed: ENOENT. Last check: port 7827: refused');
    // The shell's own words: the screen reads them for a port.
    expect(r.error.held).toBeUndefined();
  });
});

describe('causeText', () => {
  it.each([
    [{ cause: 'port_owned_by_other', port: 7830, occupant: { name: 'x', pid: 5 } }, 'Port 7830 is occupied by x (PID 5). Quit that program, then restart Tovrin Sync AI.'],
    [{ cause: 'port_owned_by_other', port: 7831 }, 'Port 7831 is occupied by another program. Quit it, then restart Tovrin Sync AI.'],
    // A port or pid the shell did not name is not guessed.
    [{ cause: 'port_owned_by_other' }, "The sync server's port is occupied by another program. Quit it, then restart Tovrin Sync AI."],
    [{ cause: 'port_owned_by_other', occupant: { name: 'x', pid: 5 } }, "The sync server's port is occupied by x (PID 5). Quit that program, then restart Tovrin Sync AI."],
    [
      { cause: 'foreign_server', port: 7828, occupant: { name: 'node', pid: 77 } },
      'Another copy of the Tovrin sync server is running (PID 77) on port 7828. Quit the other copy, then restart Tovrin Sync AI.',
    ],
    [{ cause: 'foreign_server' }, 'Another copy of the Tovrin sync server is running. Quit the other copy, then restart Tovrin Sync AI.'],
    [{ cause: 'foreign_server', port: 7828 }, 'Another copy of the Tovrin sync server is running. Quit the other copy, then restart Tovrin Sync AI.'],
    [{ cause: 'foreign_server', port: 7828, occupant: { name: 'node', pid: 0 } }, 'Another copy of the Tovrin sync server is running. Quit the other copy, then restart Tovrin Sync AI.'],
    [{ cause: 'exited' }, null],
    [{ cause: null }, null],
  ])('%j', (status, text) => {
    expect(causeText(toBackendStatus(status))).toBe(text);
  });

  it.each([
    [{ cause: 'port_owned_by_other', port: 7830 }, { port: 7830, anotherCopy: false }],
    [{ cause: 'foreign_server' }, { port: null, anotherCopy: true }],
    [{ cause: 'exited', port: 7830 }, null],
  ])('held port of %j', (status, held) => {
    expect(heldPort(toBackendStatus(status))).toEqual(held);
  });
});
