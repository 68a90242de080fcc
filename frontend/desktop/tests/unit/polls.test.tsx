import { act, render, renderHook } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MemoryRouter } from 'react-router-dom';
import '../../src/i18n';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initApiToken } from '../../src/api/client';
import { dispatchServerEvent } from '../../src/api/events';
import { useHealthStatus } from '../../src/layout/HealthStatus';
import { useBackgroundActivity } from '../../src/layout/backgroundActivity';
import { LocalChangesBox } from '../../src/features/computerSync/LocalChangesBox';
import { DeveloperToolsTab } from '../../src/features/developer/DeveloperToolsTab';
import { IndexingTab } from '../../src/features/indexing/IndexingTab';
import { AdvancedModel } from '../../src/features/models/AdvancedModel';
import { PairingManager } from '../../src/features/pairing/PairingManager';
import { ActivityPage } from '../../src/features/activity/ActivityPage';
import { DevicesPage } from '../../src/features/devices/DevicesPage';
import { SyncPage } from '../../src/features/sync/SyncPage';
import { useAppStore } from '../../src/stores/appStore';
import { resetDevicesStoreForTests, useDevicesStore } from '../../src/stores/devicesStore';
import { flush, freshServerClient, installShell, json, neverAnswers, removeShell, restoreTestEnv, routeServer, tick, type RecordedFetch } from './helpers';

beforeEach(async () => {
  freshServerClient();
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  installShell({ get_api_token: () => 'tok' });
  await initApiToken();
});

afterEach(() => {
  restoreTestEnv();
  removeShell();
  resetDevicesStoreForTests();
  useAppStore.setState({ backgroundProcessing: false, backgroundPaused: false });
});

/** Counts requests still waiting for an answer, and the most ever waiting at once. */
function hangingRoute() {
  const state = { open: 0, most: 0, sent: 0 };
  const handler = (req: RecordedFetch) => {
    state.sent += 1;
    state.open += 1;
    state.most = Math.max(state.most, state.open);
    req.signal?.addEventListener('abort', () => (state.open -= 1));
    return neverAnswers(req);
  };
  return { state, handler };
}

/** An answer the test releases when it likes. */
function heldAnswer() {
  let release!: (r: Response) => void;
  const promise = new Promise<Response>((r) => (release = r));
  return { promise, release };
}

describe('polls against a server that accepts and never answers', () => {
  it('the background poll gives up each request in time and never stacks them, and the dot goes out', async () => {
    useAppStore.setState({ backgroundProcessing: true });
    const hang = hangingRoute();
    routeServer({ 'GET /api/ingestion/status': hang.handler, 'GET /api/ws-ticket': () => json({ ticket: 't' }) });
    renderHook(() => useBackgroundActivity());
    // Events arrive meanwhile, as they do while the server is busy.
    for (let s = 0; s < 60; s += 5) {
      act(() => dispatchServerEvent('ingestion:idle', {}));
      await tick(5_000);
    }
    expect(hang.state.most).toBe(1);
    expect(hang.state.open).toBeLessThanOrEqual(1);
    expect(hang.state.sent).toBeGreaterThanOrEqual(3);
    expect(useAppStore.getState().backgroundProcessing).toBe(false);
  });

  it('the health strip poll gives up each request in time and never stacks them', async () => {
    const hang = hangingRoute();
    routeServer({ 'GET /api/status': hang.handler, 'GET /api/ws-ticket': () => json({ ticket: 't' }) });
    renderHook(() => useHealthStatus());
    await tick(60_000);
    expect(hang.state.most).toBe(1);
    expect(hang.state.sent).toBeGreaterThanOrEqual(5);
  });
});

describe('every poll against a server that accepts and never answers', () => {
  const startPhoneList = () => {
    const stop = useDevicesStore.getState().startPolling();
    return { unmount: stop };
  };
  const page = (el: ReactElement) => () => render(<MemoryRouter>{el}</MemoryRouter>);
  it.each([
    ['the pairing poll', page(<PairingManager />), ['GET /api/pair/pending']],
    ['the phone list', startPhoneList, ['GET /api/devices']],
    ['the Devices page', page(<DevicesPage />), ['GET /api/status', 'GET /api/sync/status']],
    ['the /sync page', page(<SyncPage />), ['GET /api/sync/status', 'GET /api/sync/uploaded-count', 'GET /api/pair/approved']],
    ['the Activity page', page(<ActivityPage />), ['GET /api/ingestion/status', 'GET /api/sync/uploaded-count']],
    ['the developer tools', page(<DeveloperToolsTab />), ['GET /api/ingestion/status']],
    ['the advanced model panel waiting for Ollama', page(<AdvancedModel />), ['GET /api/advanced-model']],
    ["a Backup Copy's local changes", page(<LocalChangesBox active />), ['GET /api/sync/local-changes']],
    ['the indexing tab', page(<IndexingTab onOpenModels={() => {}} />), ['GET /api/ingestion/status']],
  ] as const)('%s gives up each read before the next is due and never has two out', async (_what, mount, hung) => {
    const hangs = hung.map(() => hangingRoute());
    routeServer(
      Object.fromEntries(hung.map((route, i) => [route, hangs[i]!.handler])),
      { fallback: (req) => (new URL(req.url).pathname === '/api/ws-ticket' ? json({ ticket: 't' }) : json({})) },
    );
    const view = mount();
    await tick(125_000);
    hung.forEach((route, i) => {
      expect({ route, most: hangs[i]!.state.most }).toEqual({ route, most: 1 });
      // Sent again after the time limit: the one before was given up, not left waiting.
      expect(hangs[i]!.state.sent).toBeGreaterThanOrEqual(3);
    });
    view.unmount();
    await tick(0);
    // What the view left is ended with it.
    expect(hangs.map((h) => h.state.open)).toEqual(hangs.map(() => 0));
  });
});

describe('reloads that events ask for', () => {
  it("a phone transfer's 300 sync_progress events make a few dashboard reads, never two at once, and one after the last event", async () => {
    const state = { open: 0, most: 0 };
    const slow = (body: unknown) => () => {
      state.open += 1;
      state.most = Math.max(state.most, state.open);
      return new Promise<Response>((resolve) =>
        setTimeout(() => {
          state.open -= 1;
          resolve(json(body));
        }, 400),
      );
    };
    const server = routeServer(
      {
        'GET /api/sync/recent': slow({ files: [{ id: 1, filename: 'a.jpg' }] }),
        'GET /api/sync/history': slow({ sessions: [] }),
        'GET /api/ws-ticket': () => json({ ticket: 't' }),
      },
      { fallback: () => json({}) },
    );
    render(
      <MemoryRouter>
        <ActivityPage />
      </MemoryRouter>,
    );
    await tick(1_000);
    const before = { recent: server.count('GET /api/sync/recent'), history: server.count('GET /api/sync/history') };
    for (let i = 0; i < 300; i++) {
      act(() => dispatchServerEvent('sync_progress', { deviceId: 'd1', filesReceived: i }));
      await tick(10);
    }
    const sentByLastEvent = server.calls.length;
    await tick(2_000);
    const recent = server.count('GET /api/sync/recent') - before.recent;
    const history = server.count('GET /api/sync/history') - before.history;
    // 3 s of events, 0.4 s per answer: one read out and one waiting at a time.
    expect(recent).toBeLessThanOrEqual(10);
    expect(history).toBeLessThanOrEqual(10);
    expect(state.most).toBeLessThanOrEqual(2); // one of each kind
    // The last event's change is read after it.
    const after = server.calls.slice(sentByLastEvent).map((c) => new URL(c.url).pathname);
    expect(after).toEqual(expect.arrayContaining(['/api/sync/recent', '/api/sync/history']));
  });
});

describe('a malformed pending pairing answer', () => {
  it.each([[null], [[]], [{}], [{ requests: 'r1' }], ['not json']])('%j is logged as a failed poll, never thrown', async (body) => {
    const unhandled: unknown[] = [];
    const onUnhandled = (e: unknown) => unhandled.push(e);
    process.on('unhandledRejection', onUnhandled);
    const warn = vi.mocked(console.warn);
    try {
      routeServer({
        'GET /api/pair/pending': () =>
          body === 'not json' ? new Response('<html>', { status: 200 }) : json(body),
        'GET /api/ws-ticket': () => json({ ticket: 't' }),
      });
      render(<PairingManager />);
      await tick(15_000);
      act(() => dispatchServerEvent('connected', {}));
      await tick(0);
    } finally {
      process.off('unhandledRejection', onUnhandled);
    }
    expect(unhandled).toEqual([]);
    expect(warn.mock.calls.filter((c) => c[0] === '[PairingManager] pending pair poll failed:').length).toBeGreaterThanOrEqual(3);
  });
});

describe('late answers', () => {
  it('a background poll answer that was overtaken does not set the flags', async () => {
    const first = heldAnswer();
    let n = 0;
    routeServer({
      'GET /api/ingestion/status': () => (++n === 1 ? first.promise : json({ queued: 0 })),
      'GET /api/advanced-model/captioning': () => json({ running: false }),
      'GET /api/ws-ticket': () => json({ ticket: 't' }),
    });
    renderHook(() => useBackgroundActivity());
    await tick(0);
    // The queue drains while the first poll is still out; the server says so by event.
    act(() => dispatchServerEvent('ingestion:idle', {}));
    await tick(0);
    first.release(json({ queued: 4 }));
    await tick(0);
    await act(() => flush(40));
    expect(useAppStore.getState().backgroundProcessing).toBe(false);
  });

  it('a forced phone refresh asked for during a slow regular poll is sent after it and its newer list stays', async () => {
    const slow = heldAnswer();
    let n = 0;
    const server = routeServer({ 'GET /api/devices': () => (++n === 1 ? slow.promise : json({ devices: [{ id: 'new', deviceName: 'Renamed' }] })) });
    const regular = useDevicesStore.getState().fetchDevices();
    const forced = useDevicesStore.getState().fetchDevices({ force: true });
    await flush();
    expect(server.count('GET /api/devices')).toBe(1);
    slow.release(json({ devices: [{ id: 'new', deviceName: 'Old name' }] }));
    await regular;
    await forced;
    expect(server.count('GET /api/devices')).toBe(2);
    expect(useDevicesStore.getState().devices.map((d) => d.deviceName)).toEqual(['Renamed']);
  });
});
