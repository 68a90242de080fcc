import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initApiToken } from '../../src/api/client';
import { dispatchServerEvent } from '../../src/api/events';
import { useHealthStatus } from '../../src/layout/HealthStatus';
import { useBackgroundActivity } from '../../src/layout/backgroundActivity';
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
