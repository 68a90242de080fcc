import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toBackendStatus } from '../../src/api/backendStatus';
import i18n from '../../src/i18n';
import { getApiPort, initApiToken, resetApiClientForTests } from '../../src/api/client';
import { resetServerEventsForTests } from '../../src/api/events';
import { bannerFor, useBackendHealth } from '../../src/layout/BackendHealthBanner';
import { FakeWebSocket, flush, installShell, json, removeShell, type ShellHandler } from './helpers';

const ID = 'me';
const healthy = { alive: true, pid: 10, state: 'healthy', instanceId: ID, port: 7826 };

describe('bannerFor', () => {
  const s = (o: Record<string, unknown>) => toBackendStatus({ alive: false, instanceId: ID, ...o });
  it.each<[string, Parameters<typeof bannerFor>[0], ReturnType<typeof bannerFor>]>([
    ['no status yet', { status: null, recoveringMs: 0, unresponsive: true, foreignPid: 5 }, null],
    ['healthy', { status: s({ state: 'healthy', alive: true }), recoveringMs: 0, unresponsive: false, foreignPid: null }, null],
    ['starting', { status: s({ state: 'starting' }), recoveringMs: 0, unresponsive: false, foreignPid: null }, null],
    ['recovering 9 s', { status: s({ state: 'recovering' }), recoveringMs: 9_999, unresponsive: false, foreignPid: null }, null],
    [
      'recovering 10 s',
      { status: s({ state: 'recovering' }), recoveringMs: 10_000, unresponsive: false, foreignPid: null },
      { tone: 'neutral', title: 'backend.health.reconnecting', body: null, restart: false },
    ],
    [
      'unresponsive while alive',
      { status: s({ state: 'healthy', alive: true }), recoveringMs: 0, unresponsive: true, foreignPid: null },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.unresponsive' }, restart: true },
    ],
    ['unresponsive but not alive: by state', { status: s({ state: 'healthy' }), recoveringMs: 0, unresponsive: true, foreignPid: null }, null],
    [
      'foreign pid wins over a healthy status',
      { status: s({ state: 'healthy', alive: true, pid: 3 }), recoveringMs: 0, unresponsive: true, foreignPid: 4242 },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.foreignServer', values: { pid: 4242 } }, restart: true },
    ],
    [
      'down, port held by a named program',
      { status: s({ state: 'down', cause: 'port_owned_by_other', port: 7827, occupant: { name: 'nginx', pid: 9 } }), recoveringMs: 0, unresponsive: false, foreignPid: null },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.portOwnedByOther', values: { port: 7827, name: 'nginx', pid: 9 } }, restart: true },
    ],
    [
      'down, port held, no occupant',
      { status: s({ state: 'down', cause: 'port_owned_by_other', port: 7830 }), recoveringMs: 0, unresponsive: false, foreignPid: null },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.portOwnedByOtherUnknown', values: { port: 7830 } }, restart: true },
    ],
    // The shell named no port: the banner names none rather than a default.
    [
      'down, port held by a named program, no port',
      { status: s({ state: 'down', cause: 'port_owned_by_other', occupant: { name: 'nginx', pid: 9 } }), recoveringMs: 0, unresponsive: false, foreignPid: null },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.portOwnedByOtherNoPort', values: { name: 'nginx', pid: 9 } }, restart: true },
    ],
    [
      'down, port held, no occupant, no port',
      { status: s({ state: 'down', cause: 'port_owned_by_other' }), recoveringMs: 0, unresponsive: false, foreignPid: null },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.portOwnedByOtherUnknownNoPort' }, restart: true },
    ],
    [
      'down, foreign server from the shell',
      { status: s({ state: 'down', cause: 'foreign_server', occupant: { name: 'node', pid: 77 } }), recoveringMs: 0, unresponsive: false, foreignPid: null },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.foreignServer', values: { pid: 77 } }, restart: true },
    ],
    // No pid from the shell nor from the identity answer (read as 0): none is named.
    [
      'down, foreign server without a pid',
      { status: s({ state: 'down', cause: 'foreign_server' }), recoveringMs: 0, unresponsive: false, foreignPid: null },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.foreignServerUnknown' }, restart: true },
    ],
    [
      'identity of another instance without a pid',
      { status: s({ state: 'healthy', alive: true }), recoveringMs: 0, unresponsive: false, foreignPid: 0 },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.foreignServerUnknown' }, restart: true },
    ],
    [
      'down, exited',
      { status: s({ state: 'down', cause: 'exited' }), recoveringMs: 0, unresponsive: false, foreignPid: null },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.stopped' }, restart: true },
    ],
    [
      'an unknown state counts as down',
      { status: s({ state: 'weird' }), recoveringMs: 0, unresponsive: false, foreignPid: null },
      { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.stopped' }, restart: true },
    ],
  ])('%s', (_name, input, expected) => {
    expect(bannerFor(input)).toEqual(expected);
  });

  it.each(['en', 'zh-CN', 'zh-TW'])('in %s, a held port the shell did not name is said without a port number', (lng) => {
    const t = i18n.getFixedT(lng, 'common');
    for (const occupant of [{ name: 'nginx', pid: 9 }, undefined]) {
      const body = bannerFor({ status: s({ state: 'down', cause: 'port_owned_by_other', occupant }), recoveringMs: 0, unresponsive: false, foreignPid: null })!.body!;
      const text = t(body.key, body.values);
      expect(text).not.toBe(body.key);
      expect(text).not.toMatch(/\{\{|7826/);
      if (occupant) expect(text).toContain('nginx');
    }
  });
});

describe('useBackendHealth', () => {
  let statusAnswer: Record<string, unknown>;
  let probeOk: boolean;
  let identity: Record<string, unknown>;
  let fetchCalls: string[];

  function setup(extra: Record<string, ShellHandler> = {}) {
    return installShell({
      get_api_token: () => 'tok',
      get_backend_status: () => statusAnswer,
      restart_backend: () => null,
      ...extra,
    });
  }

  beforeEach(async () => {
    vi.useFakeTimers();
    resetApiClientForTests();
    resetServerEventsForTests();
    statusAnswer = healthy;
    probeOk = true;
    identity = { instanceId: ID, pid: 10 };
    fetchCalls = [];
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        const path = new URL(url).pathname;
        fetchCalls.push(path);
        if (path === '/api/status') {
          if (!probeOk) throw new TypeError('Failed to fetch');
          return json({ ok: true });
        }
        if (path === '/api/desktop/identity') return json(identity);
        return json({}, 404);
      }),
    );
  });

  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    removeShell();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  async function mount() {
    setup();
    await initApiToken();
    const hook = renderHook(() => useBackendHealth(true));
    await act(() => flush());
    return hook;
  }

  const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

  it('shows the unresponsive banner from the first probe 30 s after the last good one, and clears on a good probe', async () => {
    const hook = await mount();
    expect(hook.result.current.banner).toBeNull();
    probeOk = false;
    await advance(20_000);
    expect(hook.result.current.banner).toBeNull();
    await advance(10_000); // probe at 30 s
    expect(hook.result.current.banner?.body?.key).toBe('backend.health.unresponsive');
    probeOk = true;
    await advance(10_000);
    expect(hook.result.current.banner).toBeNull();
  });

  it('a server the shell brought back on another port: the probes and the event stream follow it, and no banner shows', async () => {
    vi.stubGlobal('WebSocket', FakeWebSocket);
    const hook = await mount();
    // The server died and the shell's respawn listens on 7829; the old port answers nothing.
    const fetchMock = vi.mocked(fetch);
    const answer = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (url, init) => {
      const u = new URL(String(url));
      if (u.port !== '7829') throw new TypeError('Failed to fetch');
      if (u.pathname === '/api/ws-ticket') return json({ ticket: 't' });
      return answer(url, init);
    });
    statusAnswer = { ...healthy, pid: 11, port: 7829 };
    for (let s = 0; s < 60; s += 5) await advance(5_000);
    expect(getApiPort()).toBe(7829);
    expect(hook.result.current.banner).toBeNull();
    expect(FakeWebSocket.instances.some((w) => w.url.startsWith('ws://127.0.0.1:7829/ws?ticket='))).toBe(true);
  });

  it.each([
    ['down', { ...healthy, alive: false, state: 'down', cause: 'port_owned_by_other', port: 7829 }],
    ['starting', { ...healthy, alive: false, state: 'starting', port: 7829 }],
  ])('a %s status with another port leaves the client where it is', async (_what, status) => {
    statusAnswer = status;
    await mount();
    await advance(10_000);
    expect(getApiPort()).toBe(7826);
  });

  it('recovering shows nothing for 9 s and the neutral banner from 10 s', async () => {
    statusAnswer = { ...healthy, state: 'recovering' };
    const hook = await mount();
    await advance(5_000);
    expect(hook.result.current.banner).toBeNull();
    await advance(4_000);
    expect(hook.result.current.banner).toBeNull();
    await advance(1_000);
    expect(hook.result.current.banner).toEqual({ tone: 'neutral', title: 'backend.health.reconnecting', body: null, restart: false });
    statusAnswer = healthy;
    await advance(5_000);
    expect(hook.result.current.banner).toBeNull();
  });

  it('another instance behind the port turns any status into the foreign-server banner', async () => {
    identity = { instanceId: 'other', pid: 4242 };
    const hook = await mount();
    expect(hook.result.current.banner?.body).toEqual({ key: 'backend.health.foreignServer', values: { pid: 4242 } });
    identity = { instanceId: ID, pid: 10 };
    await advance(10_000);
    expect(hook.result.current.banner).toBeNull();
  });

  it('keeps the last status when the shell does not answer', async () => {
    const hook = await mount();
    statusAnswer = { ...healthy, state: 'down', cause: 'exited', alive: false };
    await advance(5_000);
    expect(hook.result.current.banner?.body?.key).toBe('backend.health.stopped');
    setup({ get_backend_status: () => Promise.reject('channel closed') });
    await advance(5_000);
    expect(hook.result.current.banner?.body?.key).toBe('backend.health.stopped');
  });

  it('a restart keeps the banner until a probe has succeeded', async () => {
    const hook = await mount();
    probeOk = false;
    await advance(30_000);
    expect(hook.result.current.banner?.body?.key).toBe('backend.health.unresponsive');
    let release!: () => void;
    setup({ restart_backend: () => new Promise((r) => (release = () => r(null))) });
    act(() => void hook.result.current.restart());
    expect(hook.result.current.restarting).toBe(true);
    release();
    await act(() => flush());
    expect(hook.result.current.restarting).toBe(false);
    // The server is not answering yet: the banner stays.
    expect(hook.result.current.banner?.body?.key).toBe('backend.health.unresponsive');
    probeOk = true;
    await advance(10_000);
    expect(hook.result.current.banner).toBeNull();
  });

  it('probes again at once after a restart', async () => {
    const hook = await mount();
    const before = fetchCalls.filter((p) => p === '/api/status').length;
    await act(() => hook.result.current.restart());
    await act(() => flush());
    expect(fetchCalls.filter((p) => p === '/api/status').length).toBe(before + 1);
  });

  it('a failed restart is logged and changes nothing else', async () => {
    setup({ restart_backend: () => Promise.reject('kill failed') });
    await initApiToken();
    const hook = renderHook(() => useBackendHealth(true));
    await act(() => flush());
    await act(() => hook.result.current.restart());
    expect(console.error).toHaveBeenCalledWith('[backend-health] restart_backend failed:', 'kill failed');
    expect(hook.result.current.restarting).toBe(false);
  });

  it('skips a probe while one younger than 8 s is still running', async () => {
    let hang = false;
    vi.stubGlobal(
      'fetch',
      vi.fn((url: string, init: RequestInit = {}) => {
        fetchCalls.push(new URL(url).pathname);
        if (hang) return new Promise((_r, reject) => init.signal?.addEventListener('abort', () => reject(new Error('aborted'))));
        return Promise.resolve(json({ instanceId: ID }));
      }),
    );
    const hook = await mount();
    hang = true;
    await advance(10_000); // a probe starts and hangs
    const count = () => fetchCalls.filter((p) => p === '/api/status').length;
    const n = count();
    await advance(2_000);
    await act(() => hook.result.current.restart()); // asks for a probe while the hung one is 2 s old
    expect(count()).toBe(n);
    hang = false;
    await advance(8_000); // the hung probe was aborted at 8 s; the timed one at 20 s runs
    expect(count()).toBe(n + 1);
  });
});
