import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initApiToken, resetApiClientForTests } from '../../src/api/client';
import { prepareDevices, resetDevicesStoreForTests, useDevicesStore } from '../../src/stores/devicesStore';
import { flush, installShell, json, removeShell, stubFetch } from './helpers';

const dev = (over: Record<string, unknown>) => ({
  id: 'd',
  deviceName: 'Phone',
  displayName: '',
  online: false,
  lastSeen: null,
  totalUploads: 0,
  alwaysAllow: false,
  forgottenAt: null,
  ...over,
});

describe('prepareDevices', () => {
  it.each([null, 'x', [], {}, { devices: 'many' }, { devices: {} }])('refuses the answer %j', (body) => {
    expect(() => prepareDevices(body)).toThrow();
  });

  it('skips entries that are not objects', () => {
    expect(prepareDevices({ devices: [null, 3, 'x', dev({ id: 'a' })] }).map((d) => d.id)).toEqual(['a']);
  });

  it('keeps forgotten phones with uploads unless paired again', () => {
    const list = prepareDevices({
      devices: [
        dev({ id: 'old', deviceIdentifier: 'X', forgottenAt: '2025-01-01', totalUploads: 5 }),
        dev({ id: 'new', deviceIdentifier: 'X' }),
        dev({ id: 'gone', forgottenAt: '2025-01-01', totalUploads: 0 }),
        dev({ id: 'kept', deviceIdentifier: 'Y', forgottenAt: '2025-01-01', totalUploads: 2 }),
      ],
    });
    expect(list.map((d) => d.id)).toEqual(['new', 'kept']);
  });

  it('a later entry with the same id replaces the earlier in its place', () => {
    const list = prepareDevices({ devices: [dev({ id: 'a', deviceName: 'one' }), dev({ id: 'b' }), dev({ id: 'a', deviceName: 'two' })] });
    expect(list.map((d) => [d.id, d.deviceName])).toEqual([
      ['a', 'two'],
      ['b', 'Phone'],
    ]);
  });
});

describe('devicesStore', () => {
  let answer: unknown;
  let calls: ReturnType<typeof stubFetch>['calls'];

  beforeEach(async () => {
    vi.useFakeTimers();
    resetApiClientForTests();
    resetDevicesStoreForTests();
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    answer = { devices: [dev({ id: 'a' })] };
    calls = stubFetch(() => json(answer)).calls;
  });

  afterEach(() => {
    resetDevicesStoreForTests();
    removeShell();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('polls now and every 10 s; a second start does nothing; stop ends it', async () => {
    const stop = useDevicesStore.getState().startPolling();
    const again = useDevicesStore.getState().startPolling();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls).toHaveLength(2);
    again();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls).toHaveLength(3);
    stop();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls).toHaveLength(3);
  });

  it('merges concurrent fetches unless forced', async () => {
    const s = useDevicesStore.getState();
    await Promise.all([s.fetchDevices(), s.fetchDevices(), s.fetchDevices({ force: true })]);
    expect(calls).toHaveLength(2);
  });

  it('leaves the state untouched when nothing compared changed', async () => {
    await useDevicesStore.getState().fetchDevices();
    const before = useDevicesStore.getState().devices;
    await useDevicesStore.getState().fetchDevices();
    expect(useDevicesStore.getState().devices).toBe(before);
    answer = { devices: [dev({ id: 'a', online: true })] };
    await useDevicesStore.getState().fetchDevices();
    expect(useDevicesStore.getState().devices).not.toBe(before);
  });

  it('a failed fetch marks loaded and keeps the list', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await useDevicesStore.getState().fetchDevices();
    stubFetch(() => new Response('down', { status: 500 }));
    await useDevicesStore.getState().fetchDevices();
    await flush();
    expect(useDevicesStore.getState()).toMatchObject({ loaded: true });
    expect(useDevicesStore.getState().devices.map((d) => d.id)).toEqual(['a']);
    expect(warn).toHaveBeenCalledWith('[devicesStore] fetchDevices failed:', expect.any(Error));
  });
});
