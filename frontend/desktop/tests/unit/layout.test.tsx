import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initApiToken, resetApiClientForTests } from '../../src/api/client';
import { resetServerEventsForTests } from '../../src/api/events';
import { toDevice, toIngestionStatus, toServerStatus, type Device } from '../../src/api/records';
import '../../src/i18n';
import { App } from '../../src/App';
import { DeviceStrip, primaryDevice, stripRows } from '../../src/layout/DeviceStrip';
import { HealthStrip, stripItems } from '../../src/layout/HealthStrip';
import { MAP_RESET_EVENT, Sidebar, isEntryActive } from '../../src/layout/Sidebar';
import { backgroundFlags, useBackgroundActivity } from '../../src/layout/backgroundActivity';
import { blockWebContextMenu } from '../../src/layout/contextMenu';
import { useAppStore } from '../../src/stores/appStore';
import { resetDevicesStoreForTests, useDevicesStore } from '../../src/stores/devicesStore';
import { resetSyncTrackerForTests, useSyncStateStore, type SyncState } from '../../src/stores/syncStateStore';
import { flush, installShell, json, removeShell, stubFetch } from './helpers';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeShell();
  resetServerEventsForTests();
  resetDevicesStoreForTests();
  resetSyncTrackerForTests();
  resetApiClientForTests();
  useAppStore.setState({ sidebarCollapsed: false, backgroundProcessing: false, backgroundPaused: false, fontSize: 'medium' });
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const entry = (o: Partial<SyncState> = {}): SyncState => ({
  progress: {
    deviceId: 'p1',
    deviceName: 'Pixel',
    batchId: 'b',
    filesReceived: 5,
    filesTotal: 10,
    bytesReceived: 0,
    bytesTotal: null,
    currentFileOrdinal: undefined,
    speedBytesPerSecond: null,
    etaSeconds: null,
  },
  paused: false,
  ...o,
});

describe('backgroundFlags', () => {
  const ing = (o: Record<string, unknown>) => toIngestionStatus(o);
  const idle = { running: false, paused: false };
  it.each([
    ['all idle', ing({}), idle, false, {}, { processing: false, paused: false }],
    ['queued work', ing({ queued: 2 }), idle, false, {}, { processing: true, paused: false }],
    ['thumbnailed counts as pending', ing({ thumbnailed: 1 }), idle, false, {}, { processing: true, paused: false }],
    ['captioning', ing({}), { running: true, paused: false }, false, {}, { processing: true, paused: false }],
    ['captioning paused', ing({}), { running: true, paused: true }, false, {}, { processing: true, paused: true }],
    ['paused flag without running captions', ing({}), { running: false, paused: true }, false, {}, { processing: false, paused: false }],
    ['model loading', ing({}), idle, true, {}, { processing: true, paused: false }],
    ['indexing paused, nothing else', ing({ queued: 3, indexing_paused: true }), idle, false, {}, { processing: true, paused: true }],
    ['indexing paused while thumbnailing', ing({ thumbnailing: 1, indexing_paused: true }), idle, false, {}, { processing: true, paused: false }],
    ['indexing paused with a live transfer', ing({ queued: 1, indexing_paused: true }), idle, false, { p1: entry() }, { processing: true, paused: false }],
    ['indexing paused, transfer paused', ing({ queued: 1, indexing_paused: true }), idle, false, { p1: entry({ paused: true }) }, { processing: true, paused: true }],
    ['indexing paused, transfer ended', ing({ queued: 1, indexing_paused: true }), idle, false, { p1: entry({ ended: { kind: 'done', at: 1 } }) }, { processing: true, paused: true }],
  ])('%s', (_name, ingestion, captioning, modelLoading, syncStates, flags) => {
    expect(backgroundFlags({ ingestion, captioning, modelLoading, syncStates })).toEqual(flags);
  });

  it('three failed polls in a row clear the flags, one success restores them', async () => {
    vi.useFakeTimers();
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    let fail = false;
    stubFetch((req) => {
      if (fail) return Promise.reject(new TypeError('down'));
      return new URL(req.url).pathname === '/api/ingestion/status' ? json({ queued: 4 }) : json({ running: false });
    });
    renderHook(() => useBackgroundActivity());
    await act(() => flush(20));
    expect(useAppStore.getState().backgroundProcessing).toBe(true);
    fail = true;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(useAppStore.getState().backgroundProcessing).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(useAppStore.getState().backgroundProcessing).toBe(false);
    fail = false;
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(useAppStore.getState().backgroundProcessing).toBe(true);
  });
});

const phone = (id: string, o: Record<string, unknown> = {}): Device =>
  toDevice({ id, deviceName: `Phone ${id}`, online: false, lastSeen: null, ...o });

describe('DeviceStrip', () => {
  it.each<[string, Device[], string]>([
    ['first online', [phone('a'), phone('b', { online: true }), phone('c', { online: true })], 'b'],
    ['latest seen when none online', [phone('a', { lastSeen: '2025-01-01T00:00:00Z' }), phone('b', { lastSeen: '2025-03-01T00:00:00Z' })], 'b'],
    ['unreadable times last', [phone('a', { lastSeen: 'garbage' }), phone('b', { lastSeen: '2024-01-01T00:00:00Z' })], 'b'],
    ['ties keep list order', [phone('a', { lastSeen: '2025-01-01T00:00:00Z' }), phone('b', { lastSeen: '2025-01-01T00:00:00Z' })], 'a'],
    ['no times at all: the first', [phone('a'), phone('b')], 'a'],
  ])('primary phone: %s', (_name, list, id) => {
    expect(primaryDevice(list)?.id).toBe(id);
  });

  it.each([
    [0, null],
    [2, 'all'],
    [3, 'more'],
    [4, 'more'],
    [5, 'paired'],
  ])('%i phones -> %s', (n, kind) => {
    const rows = stripRows(Array.from({ length: n }, (_, i) => phone(String(i))));
    expect(rows?.kind ?? null).toBe(kind);
  });

  const renderStrip = (collapsed = false) =>
    render(
      <MemoryRouter>
        <DeviceStrip collapsed={collapsed} />
      </MemoryRouter>,
    );

  it('two phones, one paused with 5 files', () => {
    useDevicesStore.setState({ devices: [phone('p1', { online: true, displayName: 'Pixel' }), phone('p2', { displayName: '' })], loaded: true });
    useSyncStateStore.setState({ syncStates: { p1: entry({ paused: true }) } });
    renderStrip();
    const rows = screen.getAllByTestId('device-strip-row');
    expect(rows.map((r) => r.getAttribute('aria-label'))).toEqual(['Pixel, online, Paused', 'Phone p2, offline']);
    expect(rows[0]!.textContent).toContain('🟡');
    expect(rows[0]!.textContent).toContain('⏸ 5');
  });

  it('a syncing phone shows the arrow and its file ordinal', () => {
    useDevicesStore.setState({ devices: [phone('p1', { online: true, displayName: 'Pixel' })], loaded: true });
    const e = entry();
    e.progress.currentFileOrdinal = 7;
    useSyncStateStore.setState({ syncStates: { p1: e } });
    renderStrip();
    const row = screen.getByTestId('device-strip-row');
    expect(row.getAttribute('aria-label')).toBe('Pixel, online, syncing 7 photos');
    expect(row.textContent).toContain('↑ 7');
  });

  it('five phones: the primary and the paired link; forgotten phones do not count', () => {
    const list = Array.from({ length: 5 }, (_, i) => phone(String(i), { online: i === 3 }));
    list.push(phone('gone', { forgottenAt: '2025-01-01T00:00:00Z', totalUploads: 3 }));
    useDevicesStore.setState({ devices: list, loaded: true });
    renderStrip();
    expect(screen.getAllByTestId('device-strip-row')).toHaveLength(1);
    expect(screen.getByTestId('device-strip-row').getAttribute('aria-label')).toBe('Phone 3, online');
    expect(screen.getByTestId('device-strip-more').textContent).toBe('5 devices paired →');
    expect(screen.getByTestId('device-strip-more').getAttribute('href')).toBe('/devices');
  });

  it('collapsed: one mark with the state as its name', () => {
    useDevicesStore.setState({ devices: [phone('a', { displayName: 'Tab' }), phone('b')], loaded: true });
    renderStrip(true);
    expect(screen.getByRole('img').getAttribute('aria-label')).toBe('Tab, offline');
    expect(screen.getByRole('img').textContent).toBe('⚫');
  });
});

describe('Sidebar', () => {
  it.each([
    ['/activity', '/', true],
    ['/activity', '/activity', true],
    ['/devices', '/devices/abc', true],
    ['/settings', '/settings', true],
    ['/library', '/map', false],
    ['/devices', '/', false],
    ['/sync-history', '/sync', false],
  ])('%s active on %s: %s', (entryPath, path, active) => {
    expect(isEntryActive(entryPath, path)).toBe(active);
  });

  function Where() {
    return <p data-testid="where">{useLocation().pathname}</p>;
  }
  const renderAt = (path: string) =>
    render(
      <MemoryRouter initialEntries={[path]}>
        <Sidebar />
        <Routes>
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    );

  it('Places on the open map resets the map and stays', () => {
    const reset = vi.fn();
    window.addEventListener(MAP_RESET_EVENT, reset);
    renderAt('/map');
    fireEvent.click(screen.getByTestId('nav-map'));
    expect(reset).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('where').textContent).toBe('/map');
    fireEvent.click(screen.getByTestId('nav-library'));
    expect(screen.getByTestId('where').textContent).toBe('/library');
    fireEvent.click(screen.getByTestId('nav-map'));
    expect(reset).toHaveBeenCalledTimes(1);
    window.removeEventListener(MAP_RESET_EVENT, reset);
  });

  it('collapse toggles the names, tooltips and the button name', () => {
    renderAt('/');
    expect(screen.getByTestId('nav-activity').getAttribute('aria-current')).toBe('page');
    expect(screen.getByTestId('sidebar-toggle').getAttribute('aria-label')).toBe('Collapse sidebar');
    expect(screen.getByText('Library')).toBeTruthy();
    fireEvent.click(screen.getByTestId('sidebar-toggle'));
    expect(useAppStore.getState().sidebarCollapsed).toBe(true);
    expect(screen.getByTestId('sidebar-toggle').getAttribute('aria-label')).toBe('Expand sidebar');
    expect(screen.getByTestId('nav-people').getAttribute('title')).toBe('People');
  });

  it.each([
    [false, false, null],
    [true, false, 'false'],
    [true, true, 'true'],
  ])('Activity dot: processing %s, paused %s', (processing, paused, dot) => {
    useAppStore.setState({ backgroundProcessing: processing, backgroundPaused: paused });
    renderAt('/');
    expect(screen.queryByTestId('activity-dot')?.getAttribute('data-paused') ?? null).toBe(dot);
  });
});

describe('HealthStrip items', () => {
  const ids = (s: Record<string, unknown>, online = true) =>
    stripItems(toServerStatus(s), online).map((i) => `${i.id}:${i.dot}:${i.label[0]}:${i.tip[0]}`);

  it('before the first answer', () => {
    expect(ids({})).toEqual([
      'db:red:health.db:health.tip.dbError',
      'desktop-sync:grey:health.desktopSync:health.tip.syncOffline',
      'ai:grey:health.aiOffline:health.tip.aiOffline',
      'queue:grey:health.queue:health.tip.queueIdle',
    ]);
  });

  it.each([
    [{ db: 'ok' }, 'db:green:health.db:health.tip.dbOk'],
    [{ syncthing: 'starting' }, 'desktop-sync:yellow:health.desktopSync:health.tip.syncStarting'],
    [{ syncthing: 'ok' }, 'desktop-sync:green:health.desktopSync:health.tip.syncOk'],
    [{ ollama: { available: true, model: 'qwen' } }, 'ai:green:health.ai:health.tip.aiOk'],
    [{ ollama: 'offline' }, 'ai:grey:health.aiOffline:health.tip.aiOffline'],
    [{ ingestion: { queued: 3, processing: 1 } }, 'queue:yellow:health.queue:health.tip.queueProcessing'],
    [{ ingestion: { queued: 3, processing: 0 } }, 'queue:orange:health.queue:health.tip.queueWaiting'],
    [{ cloud: 'ok' }, 'cloud:green:health.cloud:health.tip.cloudOk'],
    [{ cloud: 'offline' }, 'cloud:grey:health.cloudPaused:health.tip.cloudPaused'],
    [{ cloud: 'auth_error' }, 'cloud:orange:health.cloud:health.tip.cloudIssue'],
  ])('%j', (status, item) => {
    expect(ids(status)).toContain(item);
  });

  it('cloud is paused while the browser is offline', () => {
    expect(ids({ cloud: 'ok' }, false)).toContain('cloud:grey:health.cloudPaused:health.tip.cloudPaused');
  });
});

describe('HealthStrip after a failed read', () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it.each([
    ['an error answer', () => Promise.resolve(new Response('', { status: 503 }))],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('%s turns every state grey and unknown, not the last good ones', async (_name, failure) => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let answer: () => Promise<Response> = () => Promise.resolve(json({ db: 'ok', syncthing: 'ok', ingestion: { queued: 2, processing: 0 } }));
    vi.stubGlobal('fetch', vi.fn(() => answer()));
    render(<HealthStrip />);
    await act(() => flush(20));
    expect(screen.getByTestId('health-db').getAttribute('data-dot')).toBe('green');
    answer = failure;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    for (const id of ['db', 'desktop-sync', 'ai', 'queue']) expect(screen.getByTestId(`health-${id}`).getAttribute('data-dot'), id).toBe('grey');
    expect(screen.getByTestId('health-db').getAttribute('title')).toBe('Grey: no answer from the sync server — state unknown.');
    answer = () => Promise.resolve(json({ db: 'ok' }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    expect(screen.getByTestId('health-db').getAttribute('data-dot')).toBe('green');
  });
});

describe('context menu', () => {
  it('is blocked once, in the capture phase', () => {
    delete window.__tovrinBlockWebMenu;
    const add = vi.spyOn(window, 'addEventListener');
    blockWebContextMenu();
    blockWebContextMenu();
    const added = add.mock.calls.filter((c) => c[0] === 'contextmenu');
    expect(added).toHaveLength(1);
    expect(added[0]![2]).toEqual({ capture: true });
    const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(true);
    expect(window.__tovrinBlockWebMenu).toBe(true);
  });
});

describe('App', () => {
  function shellWithQuit() {
    let emit: (() => void) | null = null;
    let resolveListen!: (stop: () => void) => void;
    const stop = vi.fn();
    const { invoke, listen } = installShell({
      get_api_token: () => 'tok',
      get_backend_status: () => ({ alive: true, state: 'healthy', instanceId: 'me' }),
    });
    listen.mockImplementation(((_event: string, handler: () => void) => {
      emit = handler;
      return new Promise<() => void>((r) => (resolveListen = r));
    }) as never);
    return { invoke, listen, stop, emit: () => emit?.(), resolve: () => resolveListen(stop) };
  }

  beforeEach(() => {
    stubFetch(() => json({}));
  });

  it('covers the page with the quit overlay on app:quitting', async () => {
    const s = shellWithQuit();
    await initApiToken();
    render(<App />);
    s.resolve();
    await act(() => flush());
    expect(screen.queryByTestId('quit-overlay')).toBeNull();
    expect(s.listen).toHaveBeenCalledWith('app:quitting', expect.any(Function));
    act(() => s.emit());
    const overlay = screen.getByTestId('quit-overlay');
    expect(overlay.getAttribute('role')).toBe('status');
    expect(overlay.getAttribute('aria-label')).toBe('Shutting down safely…');
    expect(overlay.textContent).toContain("Saving your library — this can take up to 15 seconds. Please don't force quit.");
    expect(screen.getByTestId('app-shell')).toBeTruthy();
  });

  it('ends a subscription that completes after unmount', async () => {
    const s = shellWithQuit();
    const view = render(<App />);
    view.unmount();
    s.resolve();
    await flush();
    expect(s.stop).toHaveBeenCalledTimes(1);
  });
});
