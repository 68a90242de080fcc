import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
// Loaded up front: the tab loads it on first use.
import '../../src/shell/hostDialog';
import { dispatchServerEvent } from '../../src/api/events';
import { runShared, SHARED_WORK } from '../../src/api/sharedAction';
import { toDesktopSyncStatus } from '../../src/api/records';
import {
  currentPort,
  initialPortText,
  lanPolicyState,
  portFromInput,
  portRange,
  toSyncPortAnswer,
} from '../../src/features/settings/connection';
import { DiscoverySection, SyncPortSection, SyncthingNetworkPolicySection } from '../../src/features/settings/ConnectionTab';
import {
  fetchDefaultMediaRoot,
  fetchDetected,
  fetchFreeGB,
  fetchMediaRoot,
  folderPath,
  lastSegment,
  parentFolder,
  RESTART_WAITS,
  toWatchedFolder,
  toWatchedFolders,
  waitForServer,
} from '../../src/features/settings/storage';
import { StorageTab } from '../../src/features/settings/StorageTab';
import { deferred, FakeWebSocket, flush, freshServerClient, installShell, json, leaveWhileItRuns, neverAnswers, removeShell, restoreTestEnv, stubFetch, type RecordedFetch, frameNotices, mountNoticeFrame } from './helpers';
import { getApiPort, initApiToken } from '../../src/api/client';

const pathOf = (req: RecordedFetch) => new URL(req.url).pathname;
const bodyOf = (req: RecordedFetch) => JSON.parse(String(req.body));
const settle = () =>
  act(async () => {
    await flush(40);
  });

beforeEach(() => {
  freshServerClient();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  restoreTestEnv();
  removeShell();
});

describe('sync-port answers', () => {
  it.each([
    ['a full answer', { port: 7826, selectedPort: 7830, nextFreePort: 7827, defaultPort: 7826, portMode: 'user_selected', supportedRange: [7826, 7836], restartRequired: true }, { selectedPort: 7830, supportedRange: [7826, 7836], restartRequired: true }],
    ['null', null, { port: null, selectedPort: null, supportedRange: null, restartRequired: false }],
    ['ports out of range or not whole', { port: 70000, selectedPort: 0, nextFreePort: 7827.5, defaultPort: '7826' }, { port: null, selectedPort: null, nextFreePort: null, defaultPort: null }],
    ['a reversed range', { supportedRange: [7836, 7826] }, { supportedRange: null }],
    ['a range with junk', { supportedRange: ['7826', 7836] }, { supportedRange: null }],
    ['restartRequired as text', { restartRequired: 'true' }, { restartRequired: false }],
    ['portMode not text', { portMode: 1 }, { portMode: '' }],
  ])('%s', (_what, raw, expected) => {
    expect(toSyncPortAnswer(raw)).toMatchObject(expected);
  });

  it('derives the shown port, the range and the prefilled text', () => {
    const a = toSyncPortAnswer({ port: 7826, selectedPort: null, nextFreePort: 7827, defaultPort: 7826 });
    expect(initialPortText(a)).toBe('7827');
    expect(currentPort(a)).toBe(7826);
    expect(portRange(a)).toEqual([7826, 7836]);
    // Never a guess: without an answer naming a port there is no current port.
    expect(currentPort(null)).toBeNull();
    expect(currentPort(toSyncPortAnswer({ defaultPort: 7826, nextFreePort: 7827 }))).toBeNull();
    expect(initialPortText(toSyncPortAnswer({ defaultPort: 7826 }))).toBe('7826');
    expect(currentPort(toSyncPortAnswer({ port: 7826, selectedPort: 7831 }))).toBe(7831);
  });

  it.each([
    ['7830', 7830],
    [' 7830 ', 7830],
    ['', null],
    ['abc', null],
    ['1e3', 1000],
    ['-1', -1],
  ])('typed %j is sent as %j', (text, expected) => {
    expect(portFromInput(text)).toBe(expected);
  });
});

describe('LAN policy state', () => {
  const st = (o: Record<string, unknown>) => toDesktopSyncStatus(o);
  it.each([
    ['load failed', st({ networkMode: 'lan_only', networkPolicyVerified: true }), true, 'unavailable'],
    ['nothing loaded', null, false, 'verifying'],
    ['policy error code wins', st({ errorCode: 'LAN_POLICY_FAILED', networkMode: 'lan_only', networkPolicyVerified: true }), false, 'failed'],
    ['error mode', st({ networkMode: 'lan_only_error' }), false, 'failed'],
    ['verified', st({ networkMode: 'lan_only', networkPolicyVerified: true }), false, 'verified'],
    ['lan only, not verified', st({ networkMode: 'lan_only', networkPolicyVerified: false }), false, 'verifying'],
    ['verified as text', st({ networkMode: 'lan_only', networkPolicyVerified: 'true' }), false, 'verifying'],
    ['not installed', st({ state: 'not_installed' }), false, 'notInstalled'],
    ['error state', st({ state: 'error' }), false, 'unavailable'],
  ])('%s', (_what, status, failed, expected) => {
    expect(lanPolicyState(status, failed)).toBe(expected);
  });

  it('a failed retry reloads the status', async () => {
    let statusAnswers = [json({ errorCode: 'LAN_POLICY_FAILED' }), json({ networkMode: 'lan_only', networkPolicyVerified: true })];
    const { calls } = stubFetch((req) => {
      if (pathOf(req) === '/api/sync/retry-lan-policy') return json({ error: 'busy' }, 500);
      return pathOf(req) === '/api/sync/status' ? statusAnswers.shift()! : neverAnswers(req);
    });
    render(<SyncthingNetworkPolicySection />);
    await settle();
    expect(screen.getByTestId('lan-policy').dataset.state).toBe('failed');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
      await flush(40);
    });
    expect(calls.map(pathOf).filter((p) => p !== '/api/ws-ticket')).toEqual(['/api/sync/status', '/api/sync/retry-lan-policy', '/api/sync/status']);
    expect(screen.getByTestId('lan-policy').dataset.state).toBe('verified');
    statusAnswers = [];
  });
});

describe('sync port section', () => {
  const answer = { port: 7826, selectedPort: null, nextFreePort: 7827, defaultPort: 7826, portMode: 'default', supportedRange: [7826, 7836], restartRequired: false };

  it.each([
    ['plain text', 'Port 7827 is in use', 'Could not save: Port 7827 is in use'],
    ['a JSON error', '{"error":"Port must be a whole number from 7826 to 7836"}', 'Could not save: Port must be a whole number from 7826 to 7836'],
  ])('prefills the free port, shows the refused text (%s) as a person reads it and stays editing', async (_kind, body, shown) => {
    const { calls } = stubFetch((req) => (req.method === 'POST' ? new Response(body, { status: 409 }) : json(answer)));
    render(<SyncPortSection />);
    await settle();
    expect(screen.getByTestId('sync-port-current').textContent).toBe('Port 7826');
    expect((screen.getByRole('button', { name: 'Return to default port' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Change port' }));
    const input = screen.getByLabelText('Port number') as HTMLInputElement;
    expect(input.value).toBe('7827');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Save port' }));
      await flush(40);
    });
    expect(bodyOf(calls.find((c) => c.method === 'POST')!)).toEqual({ port: 7827 });
    expect(screen.getByTestId('sync-port-error').textContent).toBe(shown);
    expect(screen.getByLabelText('Port number')).toBeTruthy();
  });

  it('a saved port asks for a restart; the restart runs the shell command, waits for the new server and reloads', async () => {
    vi.useFakeTimers();
    const saved = { ...answer, selectedPort: 7830, portMode: 'user_selected', restartRequired: true };
    const answers = [json(answer), json(saved), json({ ...saved, port: 7830, restartRequired: false })];
    // As the shell does: the command returns while the new server is still starting.
    let listening = true;
    const { calls } = stubFetch((req) => {
      if (!listening) return Promise.reject(new TypeError('Load failed'));
      return pathOf(req) === '/api/status' ? json({ ok: true }) : answers.shift()!;
    });
    const { invoke } = installShell({
      restart_backend: () => {
        listening = false;
        setTimeout(() => (listening = true), 1_200);
        return null;
      },
      get_api_token: () => 'tok',
    });
    render(<SyncPortSection />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Change port' }));
    fireEvent.change(screen.getByLabelText('Port number'), { target: { value: '7830' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Save port' }));
      await flush(40);
    });
    expect(screen.queryByLabelText('Port number')).toBeNull();
    expect(screen.getByTestId('sync-port-mode').textContent).toBe('Custom');
    expect((screen.getByRole('button', { name: 'Return to default port' }) as HTMLButtonElement).disabled).toBe(false);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Restart now' }));
      await flush(40);
    });
    expect(invoke.mock.calls.map(([n]) => n)).toContain('restart_backend');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1_500);
    });
    expect(calls.filter((c) => pathOf(c) !== '/api/status').map((c) => c.method)).toEqual(['GET', 'POST', 'GET']);
    expect(screen.queryByTestId('sync-port-error')?.textContent ?? null).toBeNull();
    expect(screen.queryByTestId('sync-port-restart')).toBeNull();
  });

  it('a restart that brings the server back on the chosen port: the tab, later requests and the event stream follow it', async () => {
    vi.useFakeTimers();
    let port = 7826; // the port the shell reads from the server's port file
    let serverPort = 7826; // where the server listens; 0 while it restarts
    const { calls } = stubFetch((req) => {
      const url = new URL(req.url);
      if (Number(url.port) !== serverPort) return Promise.reject(new TypeError('Load failed'));
      if (url.pathname === '/api/ws-ticket') return json({ ticket: 't' });
      if (url.pathname === '/api/status') return json({ ok: true });
      const restarted = serverPort === 7830;
      return json({ ...answer, port: serverPort, selectedPort: 7830, portMode: 'user_selected', restartRequired: !restarted });
    });
    installShell({
      restart_backend: () => {
        serverPort = 0;
        // The new server listens at once; its port file comes a little later.
        setTimeout(() => (serverPort = 7830), 300);
        setTimeout(() => (port = 7830), 1_200);
        return null;
      },
      get_backend_port: () => port,
      get_api_token: () => 'tok',
    });
    await initApiToken();
    render(<SyncPortSection />);
    await settle();
    expect(screen.getByTestId('sync-port-restart')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Restart now' }));
      await flush(40);
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2_000);
    });
    expect(screen.queryByTestId('sync-port-error')?.textContent ?? null).toBeNull();
    expect(screen.queryByTestId('sync-port-restart')).toBeNull();
    expect(getApiPort()).toBe(7830);
    expect(new URL(calls.at(-1)!.url).port).toBe('7830');
    expect(FakeWebSocket.instances.at(-1)?.url).toMatch(/^ws:\/\/127\.0\.0\.1:7830\/ws\?ticket=t$/);
  });

  it('a failed restart shows the command text; a failed load shows the server text', async () => {
    stubFetch(() => json({ ...answer, restartRequired: true }));
    installShell({ restart_backend: () => Promise.reject('Server did not stop'), get_api_token: () => 'tok' });
    render(<SyncPortSection />);
    await settle();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Restart now' }));
      await flush(40);
    });
    expect(screen.getByTestId('sync-port-error').textContent).toBe('Server did not stop');
    cleanup();
    removeShell();
    stubFetch(() => new Response('nope', { status: 500 }));
    render(<SyncPortSection />);
    await settle();
    expect(screen.getByTestId('sync-port-error').textContent).toBe('Could not load: nope');
  });

  it('a port it could not read is not shown as 7826; it is read again when the server comes back', async () => {
    let up = false;
    stubFetch(() => (up ? json({ ...answer, port: 7830, selectedPort: 7830, portMode: 'user_selected' }) : Promise.reject(new TypeError('Load failed'))));
    render(<SyncPortSection />);
    await settle();
    expect(screen.getByTestId('sync-port-badge').textContent).toBe('—');
    expect(screen.getByTestId('sync-port-current').textContent).toBe('—');
    expect(screen.getByTestId('sync-port-mode').textContent).toBe('—');
    expect(screen.getByTestId('sync-port-error').textContent).not.toBe('');
    up = true;
    await act(async () => {
      dispatchServerEvent('ws:reconnected', Date.now());
      await flush(40);
    });
    expect(screen.getByTestId('sync-port-badge').textContent).toBe('7830');
    expect(screen.getByTestId('sync-port-current').textContent).toBe('Port 7830');
    expect(screen.getByTestId('sync-port-mode').textContent).toBe('Custom');
    expect(screen.queryByTestId('sync-port-error')).toBeNull();
  });

  it('a read after a reconnect keeps the port the user is typing', async () => {
    stubFetch(() => json(answer));
    render(<SyncPortSection />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Change port' }));
    fireEvent.change(screen.getByLabelText('Port number'), { target: { value: '7833' } });
    await act(async () => {
      dispatchServerEvent('ws:reconnected', Date.now());
      await flush(40);
    });
    expect((screen.getByLabelText('Port number') as HTMLInputElement).value).toBe('7833');
  });

  it('a double click on return to default sends one DELETE', async () => {
    const chosen = { ...answer, selectedPort: 7830, portMode: 'user_selected' };
    const { calls } = stubFetch((req) => json(req.method === 'DELETE' ? answer : chosen));
    render(<SyncPortSection />);
    await settle();
    await act(async () => {
      const button = screen.getByRole('button', { name: 'Return to default port' });
      fireEvent.click(button);
      fireEvent.click(button);
      await flush(40);
    });
    expect(calls.filter((c) => c.method === 'DELETE')).toHaveLength(1);
  });

  it('return to default sends DELETE and fills in the default port', async () => {
    const chosen = { ...answer, selectedPort: 7830, portMode: 'user_selected' };
    const { calls } = stubFetch((req) => json(req.method === 'DELETE' ? answer : chosen));
    render(<SyncPortSection />);
    await settle();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Return to default port' }));
      await flush(40);
    });
    expect(calls.filter((c) => pathOf(c) === '/api/settings/sync-port').map((c) => c.method)).toEqual(['GET', 'DELETE']);
    fireEvent.click(screen.getByRole('button', { name: 'Change port' }));
    expect((screen.getByLabelText('Port number') as HTMLInputElement).value).toBe('7826');
  });
});

describe('discovery switch', () => {
  const toggle = () => screen.getByRole('button', { name: 'Toggle phone discovery help' });

  it.each([
    ['an HTTP error turns it back', () => new Response('', { status: 500 }), 'true'],
    ['no answer turns it back', () => Promise.reject(new TypeError('Failed to fetch')), 'true'],
  ])('%s', async (_what, beaconAnswer, expected) => {
    const { calls } = stubFetch((req) => (pathOf(req) === '/api/settings/beacon' ? beaconAnswer() : json({ beaconEnabled: true })));
    render(<DiscoverySection />);
    await settle();
    expect(toggle().getAttribute('aria-pressed')).toBe('true');
    await act(async () => {
      fireEvent.click(toggle());
      await flush(40);
    });
    expect(toggle().getAttribute('aria-pressed')).toBe(expected);
    const post = calls.find((c) => c.method === 'POST')!;
    expect(bodyOf(post)).toEqual({ enabled: false });
    expect(post.headers.get('Content-Type')).toBe('application/json');
  });

  it('a refusal is said with the server text next to the switch', async () => {
    stubFetch((req) => (pathOf(req) === '/api/settings/beacon' ? new Response('{"error":"beacon port in use"}', { status: 409 }) : json({ beaconEnabled: true })));
    render(<DiscoverySection />);
    await settle();
    fireEvent.click(toggle());
    await settle();
    expect(toggle().getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('alert').textContent).toBe('Could not save: beacon port in use');
  });

  it('two quick clicks with a slow first answer send one change and end showing what the server has', async () => {
    let server = true;
    const answer = deferred<Response>();
    const { calls } = stubFetch(async (req) => {
      if (pathOf(req) !== '/api/settings/beacon') return json({ beaconEnabled: server });
      const res = await answer.promise;
      server = (JSON.parse(String(req.body)) as { enabled: boolean }).enabled;
      return res;
    });
    render(<DiscoverySection />);
    await settle();
    fireEvent.click(toggle());
    await settle();
    fireEvent.click(toggle());
    await settle();
    answer.resolve(new Response('', { status: 200 }));
    await settle();
    expect(calls.filter((c) => c.method === 'POST')).toHaveLength(1);
    expect(server).toBe(false);
    expect(toggle().getAttribute('aria-pressed')).toBe('false');
  });

  it.each([
    ['false', { beaconEnabled: false }, 'false'],
    // An answer that does not say leaves the switch unknown, never a default shown as the setting.
    ['not a boolean', { beaconEnabled: 'false' }, null],
    ['missing', {}, null],
  ])('the status sets the switch when beaconEnabled is %s', async (_what, status, expected) => {
    stubFetch(() => json(status));
    render(<DiscoverySection />);
    await settle();
    expect(toggle().getAttribute('aria-pressed')).toBe(expected);
    expect((toggle() as HTMLButtonElement).disabled).toBe(expected === null);
  });

  it('is unknown until read, says a failed read next to it, and reads again when the server comes back', async () => {
    let answer: () => Promise<Response> = () => new Promise<Response>(() => {});
    const { calls } = stubFetch((req) => (pathOf(req) === '/api/status' ? answer() : neverAnswers(req)));
    render(<DiscoverySection />);
    await settle();
    // Not read yet: neither on nor off, and it cannot be flipped blind.
    expect(toggle().getAttribute('aria-pressed')).toBeNull();
    expect((toggle() as HTMLButtonElement).disabled).toBe(true);
    answer = () => Promise.reject(new TypeError('Failed to fetch'));
    await act(async () => {
      dispatchServerEvent('ws:reconnected', Date.now());
      await flush(40);
    });
    expect(toggle().getAttribute('aria-pressed')).toBeNull();
    expect(screen.getByTestId('beacon-read-error').textContent).toBe('Could not load: The server could not be reached');
    fireEvent.click(toggle());
    await settle();
    expect(calls.filter((c) => c.method === 'POST')).toHaveLength(0);
    answer = async () => json({ beaconEnabled: false });
    await act(async () => {
      dispatchServerEvent('ws:reconnected', Date.now());
      await flush(40);
    });
    expect(toggle().getAttribute('aria-pressed')).toBe('false');
    expect((toggle() as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByTestId('beacon-read-error')).toBeNull();
  });
});

describe('connection settings read again when the server comes back', () => {
  const port = { port: 7826, selectedPort: null, defaultPort: 7826, portMode: 'default', supportedRange: [7826, 7836], restartRequired: false };
  it.each([
    [
      'LAN policy',
      () => render(<SyncthingNetworkPolicySection />),
      '/api/sync/status',
      { state: 'not_installed' },
      { networkMode: 'lan_only', networkPolicyVerified: true },
      () => screen.getByTestId('lan-policy').dataset.state,
      ['notInstalled', 'verified'],
    ],
    [
      'sync port',
      () => render(<SyncPortSection />),
      '/api/settings/sync-port',
      port,
      { ...port, port: 7830, selectedPort: 7830, portMode: 'user_selected' },
      () => screen.getByTestId('sync-port-current').textContent,
      ['Port 7826', 'Port 7830'],
    ],
    [
      'beacon',
      () => render(<DiscoverySection />),
      '/api/status',
      { beaconEnabled: true },
      { beaconEnabled: false },
      () => screen.getByRole('button', { name: 'Toggle phone discovery help' }).getAttribute('aria-pressed'),
      ['true', 'false'],
    ],
  ])('%s', async (_what, show, path, before, after, shown, expected) => {
    let now: unknown = before;
    stubFetch((req) => (pathOf(req) === path ? json(now) : neverAnswers(req)));
    show();
    await settle();
    expect(shown()).toBe(expected[0]);
    now = after;
    await act(async () => {
      dispatchServerEvent('ws:reconnected', Date.now());
      await flush(40);
    });
    expect(shown()).toBe(expected[1]);
  });
});

describe('watched folders from the server', () => {
  it.each([
    ['a full entry', { id: 3, type: 'custom', label: 'Trips', path: '/m/Trips', enabled: false, health: 'degraded', last_error: 'EIO' }, { id: 3, label: 'Trips', enabled: false, health: 'degraded', last_error: 'EIO' }],
    ['absent health is available', { id: 'a', path: '/x' }, { health: 'available', enabled: true, type: 'custom', label: 'x' }],
    ['unknown health shows as degraded', { id: 'a', path: '/x', health: 'on fire' }, { health: 'degraded' }],
    ['no id', { path: '/x' }, null],
    ['an object id', { id: { $ne: 1 }, path: '/x' }, null],
    ['no path', { id: 1 }, null],
    ['a path that is not text', { id: 1, path: ['/x'] }, null],
    ['a list', [], null],
    ['enabled as text counts as on', { id: 1, path: '/x', enabled: 'false' }, { enabled: true }],
  ])('%s', (_what, raw, expected) => {
    const f = toWatchedFolder(raw);
    if (expected === null) expect(f).toBeNull();
    else expect(f).toMatchObject(expected);
  });

  it('a list keeps the good entries once each', () => {
    expect(toWatchedFolders({ sources: [] })).toEqual([]);
    expect(toWatchedFolders([null, { id: 1, path: '/a' }, { id: 1, path: '/b' }, { id: '1', path: '/c' }, 7]).map((f) => f.path)).toEqual(['/a']);
  });

  it('ids are escaped in request paths', () => {
    expect(folderPath('../settings/media-root')).toBe('/api/sources/..%2Fsettings%2Fmedia-root');
    expect(folderPath(12)).toBe('/api/sources/12');
  });

  it('detection keeps only path texts, once each', async () => {
    stubFetch(() => json({ detected: ['/a', 5, '', '/a', null, '/b'] }));
    expect(await fetchDetected()).toEqual(['/a', '/b']);
    stubFetch(() => json({ detected: 'C:\\Tovrin' }));
    expect(await fetchDetected()).toEqual([]);
  });
});

describe('sync folder answers', () => {
  it.each([
    ['texts and a number', { mediaRoot: '/m', defaultMediaRoot: 'D:\\Lib', freeGB: 12.5 }, ['/m', 'D:\\Lib', 12.5]],
    ['empty texts', { mediaRoot: '', defaultMediaRoot: '' }, [null, null, null]],
    ['wrong types', { mediaRoot: ['/m'], defaultMediaRoot: 5, freeGB: '12' }, [null, null, null]],
    ['negative or endless space', { freeGB: -3 }, [null, null, null]],
    ['a list', [], [null, null, null]],
    ['null', null, [null, null, null]],
  ])('%s', async (_what, answer, expected) => {
    stubFetch(() => json(answer));
    expect([await fetchMediaRoot(), await fetchDefaultMediaRoot(), await fetchFreeGB()]).toEqual(expected);
  });

  it('asks for the free space of a path with the path escaped', async () => {
    const { calls } = stubFetch(() => json({ freeGB: 1 }));
    await fetchFreeGB('/a b/&x=1#');
    expect(new URL(calls[0]!.url).searchParams.get('path')).toBe('/a b/&x=1#');
    expect(new URL(calls[0]!.url).searchParams.has('x')).toBe(false);
  });
});

describe('path segments', () => {
  it.each([
    ['C:\\Photos\\', 'C:'],
    ['D:\\Lib\\New', 'D:\\Lib'],
    ['/home/u/Pictures', '/home/u'],
    ['/home/u/Pictures//', '/home/u'],
    ['/Pictures', '/'],
    ['Pictures', 'Pictures'],
    ['mixed/sep\\last', 'mixed/sep'],
  ])('parent of %s is %s', (path, parent) => {
    expect(parentFolder(path)).toBe(parent);
  });

  it.each([
    ['C:\\Media\\Trips', 'Trips'],
    ['C:\\Media\\Trips\\', 'Trips'],
    ['/media/usb/', 'usb'],
    ['Trips', 'Trips'],
    ['/', '/'],
  ])('last segment of %s is %s', (path, last) => {
    expect(lastSegment(path)).toBe(last);
  });
});

describe('waiting for the restarted server', () => {
  beforeEach(() => vi.useFakeTimers());

  it('asks the shell for the port every 500 ms and probes it without the client headers until it answers 2xx; the client then uses it', async () => {
    const ports = [7826, 7831, 7831];
    installShell({ get_backend_port: () => ports.shift() });
    const answers = [() => Promise.reject(new TypeError('refused')), () => new Response('', { status: 503 }), () => json({ ok: true })];
    const { calls } = stubFetch(() => answers.shift()!());
    const done = waitForServer();
    await vi.advanceTimersByTimeAsync(1499);
    expect(calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(await done).toBe(true);
    expect(calls.map((c) => c.url)).toEqual(['http://127.0.0.1:7826/api/status', 'http://127.0.0.1:7831/api/status', 'http://127.0.0.1:7831/api/status']);
    expect(calls[0]!.headers.has('X-Tovrin-Token')).toBe(false);
    expect(getApiPort()).toBe(7831);
  });

  it.each([
    ['answers 503', () => new Response('', { status: 503 })],
    ['accepts and never answers', neverAnswers],
  ])('gives up within 10 s when the server %s', async (_what, answer) => {
    installShell({ get_backend_port: () => 7826 });
    const { calls } = stubFetch(answer);
    let result: boolean | null = null;
    void waitForServer().then((r) => (result = r));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(result).toBe(false);
    expect(calls.length).toBeLessThanOrEqual(RESTART_WAITS);
  });
});

describe('StorageTab', () => {
  interface Server {
    sources: unknown[];
    mediaRoot: string;
    defaultRoot: string;
    done: number;
    fail: Record<string, Response | ((req: RecordedFetch) => Response | Promise<Response>)>;
  }

  const primary = { id: 'primary', type: 'primary', label: 'Library', path: '/data/Library', enabled: true };
  const trips = { id: 7, type: 'custom', label: 'Trips', path: '/media/Trips', enabled: true };
  const camera = { id: 8, type: 'custom', label: 'Camera', path: '/media/Camera', enabled: true };
  const folderRow = (label: string) => screen.getAllByTestId('folder-row').find((r) => r.textContent?.includes(label))!;

  function serve(over: Partial<Server> = {}) {
    const s: Server = { sources: [primary, trips], mediaRoot: '/data/Library', defaultRoot: '/data/Default', done: 3, fail: {}, ...over };
    const stub = stubFetch((req) => {
      const p = pathOf(req);
      const key = `${req.method} ${p}`;
      const f = s.fail[key];
      if (f) return typeof f === 'function' ? f(req) : f.clone();
      switch (key) {
        case 'GET /api/sources':
          return json(s.sources);
        case 'GET /api/settings/media-root':
          return json({ mediaRoot: s.mediaRoot });
        case 'GET /api/settings/default-media-root':
          return json({ defaultMediaRoot: s.defaultRoot });
        case 'GET /api/settings/disk-space':
          return json({ freeGB: new URL(req.url).searchParams.has('path') ? 42.25 : 120 });
        case 'GET /api/ingestion/status':
          return json({ done: s.done });
        case 'POST /api/settings/media-root':
          s.mediaRoot = bodyOf(req).mediaRoot;
          return json({ ok: true });
        case 'GET /api/status':
          return json({ ok: true });
        case 'POST /api/sources':
          return json({ source: { id: 9, type: 'custom', path: bodyOf(req).path, label: bodyOf(req).label ?? 'x', enabled: true } });
        case 'PATCH /api/sources/7':
          return json({ source: { ...trips, enabled: bodyOf(req).enabled } });
        case 'DELETE /api/sources/7':
          return json({ ok: true });
        case 'POST /api/sources/detect-tovrin':
          return json({ detected: [] });
        case 'GET /api/ws-ticket':
          return json({ ticket: 't' });
        default:
          return json({ error: 'not found' }, 404);
      }
    });
    return { s, ...stub };
  }

  const mount = async () => {
    render(<StorageTab />);
    await settle();
  };
  const click = async (el: HTMLElement) => {
    await act(async () => {
      fireEvent.click(el);
      await flush(40);
    });
  };

  it('lists the sync folder and the watched folders, and reloads on a reconnect', async () => {
    const { s, calls } = serve();
    await mount();
    expect(screen.getByTestId('folder-primary').textContent).toContain('/data/Library');
    expect(screen.getByTestId('sync-folder-free').textContent).toBe('120 GB free');
    expect(screen.getAllByTestId('folder-row')).toHaveLength(1);
    s.sources = [primary, trips, { id: 8, type: 'tovrin_backup', label: 'Backup', path: '/b', health: 'unreachable', last_error: 'gone' }];
    const before = calls.length;
    await act(async () => {
      dispatchServerEvent('ws:reconnected', 1);
      await flush(40);
    });
    expect(calls.length).toBeGreaterThan(before);
    expect(screen.getAllByTestId('folder-row')).toHaveLength(2);
    expect(screen.getByTestId('folder-health').textContent).toBe('Drive unavailable');
    expect(screen.getByTestId('folder-health').getAttribute('title')).toBe('gone');
  });

  it('a refused folder list is said with Try again, and the sync folder still shows with its Change button', async () => {
    const { s } = serve({ fail: { 'GET /api/sources': () => json({ error: 'database is locked' }, 500) } });
    await mount();
    expect(screen.queryByText('Loading…')).toBeNull();
    const failed = screen.getByTestId('folders-load-failed');
    expect(failed.textContent).toContain('Could not load: database is locked');
    expect(screen.getByTestId('folder-primary').textContent).toContain('/data/Library');
    expect((screen.getByRole('button', { name: 'Change…' }) as HTMLButtonElement).disabled).toBe(false);
    s.fail = {};
    await click(within(failed).getByRole('button', { name: 'Try again' }));
    expect(screen.queryByTestId('folders-load-failed')).toBeNull();
    expect(screen.getAllByTestId('folder-row')).toHaveLength(1);
  });

  it('pausing asks first; resuming does not', async () => {
    const { calls } = serve();
    await mount();
    await click(screen.getByRole('button', { name: 'Pause' }));
    expect(calls.some((c) => c.method === 'PATCH')).toBe(false);
    expect(screen.getByText('Pause Trips?')).toBeTruthy();
    await click(screen.getByRole('alertdialog').querySelector('button')!);
    const patch = calls.find((c) => c.method === 'PATCH')!;
    expect(bodyOf(patch)).toEqual({ enabled: false });
    await click(screen.getByRole('button', { name: 'Resume' }));
    expect(bodyOf(calls.filter((c) => c.method === 'PATCH')[1]!)).toEqual({ enabled: true });
    expect(screen.queryByText('Pause Trips?')).toBeNull();
  });

  it('a refused change shows the server text without its prefix; removing drops the row', async () => {
    serve({ fail: { 'PATCH /api/sources/7': new Response('Folder is busy', { status: 409 }) } });
    await mount();
    await click(screen.getByRole('button', { name: 'Pause' }));
    await click(screen.getByRole('alertdialog').querySelector('button')!);
    expect(screen.getByTestId('folder-error').textContent).toBe('Pausing Trips failed: Folder is busy');
    await click(screen.getByRole('button', { name: 'Remove' }));
    expect(screen.getByText('Remove Trips?')).toBeTruthy();
    await click(screen.getByRole('alertdialog').querySelector('button')!);
    expect(screen.queryAllByTestId('folder-row')).toHaveLength(0);
  });

  it('a removal answered without a body still counts as done', async () => {
    serve({ fail: { 'DELETE /api/sources/7': () => new Response(null, { status: 204 }) } });
    await mount();
    await click(screen.getByRole('button', { name: 'Remove' }));
    await click(screen.getByRole('alertdialog').querySelector('button')!);
    expect(screen.queryAllByTestId('folder-row')).toHaveLength(0);
    expect(screen.queryByTestId('storage-error')).toBeNull();
  });

  it('adds a folder with its trimmed path, leaving out an empty label', async () => {
    const { calls } = serve();
    await mount();
    const add = screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement;
    fireEvent.change(screen.getByTestId('add-folder-path'), { target: { value: '   ' } });
    expect(add.disabled).toBe(true);
    fireEvent.change(screen.getByTestId('add-folder-path'), { target: { value: '  /media/New  ' } });
    fireEvent.change(screen.getByTestId('add-folder-label'), { target: { value: '  ' } });
    await click(add);
    expect(bodyOf(calls.find((c) => c.method === 'POST' && pathOf(c) === '/api/sources')!)).toEqual({ path: '/media/New' });
    expect(screen.getAllByTestId('folder-row')).toHaveLength(2);
    expect((screen.getByTestId('add-folder-path') as HTMLInputElement).value).toBe('');
  });

  it.each([
    ['an empty label gets the last segment', '', 'C:\\Media\\Trips', 'Trips'],
    ['a typed label stays', 'Holidays', 'C:\\Media\\Trips', 'Holidays'],
  ])('browse: %s', async (_what, typed, chosen, label) => {
    serve();
    installShell({ 'host:dialog:open': () => chosen, get_api_token: () => 'tok' });
    await mount();
    fireEvent.change(screen.getByTestId('add-folder-label'), { target: { value: typed } });
    await click(screen.getByRole('button', { name: 'Browse…' }));
    await waitFor(() => expect((screen.getByTestId('add-folder-path') as HTMLInputElement).value).toBe(chosen));
    expect((screen.getByTestId('add-folder-label') as HTMLInputElement).value).toBe(label);
  });

  it('detection that finds nothing says so; a found folder fills both fields', async () => {
    const { s } = serve();
    await mount();
    await click(screen.getByRole('button', { name: 'Detect Tovrin folder automatically' }));
    expect(screen.getByTestId('storage-error').textContent).toBe('No Tovrin folder found on this device');
    s.fail['POST /api/sources/detect-tovrin'] = json({ detected: ['/home/u/Tovrin Backup'] });
    await click(screen.getByRole('button', { name: 'Detect Tovrin folder automatically' }));
    await click(screen.getByRole('button', { name: '/home/u/Tovrin Backup' }));
    expect((screen.getByTestId('add-folder-label') as HTMLInputElement).value).toBe('Tovrin Backup');
  });

  it.each([
    [3, true],
    [0, false],
  ])('choosing a folder confirms first (synced files %i: warning %s), even the current one', async (done, warning) => {
    serve({ done });
    installShell({ 'host:dialog:open': () => '/data/Library', get_api_token: () => 'tok' });
    await mount();
    await click(screen.getByRole('button', { name: 'Change…' }));
    expect(screen.getByRole('dialog').textContent).toContain('Change sync folder?');
    expect(screen.getByTestId('switch-sibling-note').textContent).toBe('Trash and Exports folders will be created at /data');
    expect(screen.queryByTestId('switch-warning') !== null).toBe(warning);
    expect(screen.getByRole('dialog').textContent).toContain('42.3 GB free on this drive');
    await click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a failed query opens no dialog', async () => {
    serve({ fail: { 'GET /api/ingestion/status': new Response('', { status: 500 }) } });
    installShell({ 'host:dialog:open': () => '/new', get_api_token: () => 'tok' });
    await mount();
    await click(screen.getByRole('button', { name: 'Change…' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('reset to default is off while the sync folder is the default', async () => {
    serve({ mediaRoot: '/data/Default' });
    await mount();
    expect((screen.getByRole('button', { name: 'Reset to default' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ['Reset to default', 'Reset to default'],
    ['Change…', 'Change…'],
  ])('%s with the free space refused says so by the button and shows no made-up figures', async (_what, name) => {
    const { s } = serve({ fail: { 'GET /api/settings/disk-space': json({ error: 'drive not mounted' }, 500) } });
    installShell({ 'host:dialog:open': () => '/data/Default', get_api_token: () => 'tok' });
    await mount();
    await click(screen.getByRole('button', { name }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('sync-folder-prepare-failed').textContent).toBe('Could not prepare the folder change: drive not mounted');
    s.fail = {};
    await click(screen.getByRole('button', { name }));
    expect(screen.getByTestId('switch-path').textContent).toBe('/data/Default');
    expect(screen.getByRole('dialog').textContent).toContain('42.3 GB free');
    expect(screen.queryByTestId('sync-folder-prepare-failed')).toBeNull();
  });

  it.each([
    ['while the folder list is still read', { 'GET /api/sources': neverAnswers }],
    ['when neither the list nor the sync folder could be read', { 'GET /api/sources': json({ error: 'database is locked' }, 500), 'GET /api/settings/media-root': json({}, 500) }],
  ] as const)('a folder change started on an earlier visit that fails %s is shown on the tab, not taken and left unsaid', async (_when, fail) => {
    mountNoticeFrame();
    serve({ fail });
    await mount();
    expect(screen.queryByTestId('folder-primary')).toBeNull();
    await act(async () => {
      await runShared(SHARED_WORK.syncFolderPrepare, '[test]', async () => {
        throw new Error('API error 409: {"error":"drive not mounted"}');
      });
    });
    expect(screen.getByTestId('sync-folder-prepare-failed').textContent).toBe('Could not prepare the folder change: drive not mounted');
    expect(frameNotices()).toEqual([]);
  });

  it('a disk-space answer that names no figure shows no free space in the dialog, never 0 GB', async () => {
    serve({ fail: { 'GET /api/settings/disk-space': json({}) } });
    installShell({ 'host:dialog:open': () => '/data/Default', get_api_token: () => 'tok' });
    await mount();
    await click(screen.getByRole('button', { name: 'Change…' }));
    expect(screen.getByTestId('switch-path').textContent).toBe('/data/Default');
    expect(screen.getByRole('dialog').textContent).not.toContain('GB free');
  });

  // Each outlives the tab: a return finds it running and sends no second; a refusal after leaving is said and shown.
  it.each([
    {
      what: 'adding a folder',
      route: 'POST /api/sources',
      start: async () => {
        fireEvent.change(screen.getByTestId('add-folder-path'), { target: { value: '/media/New' } });
        await click(screen.getByRole('button', { name: 'Add' }));
      },
      again: async () => {
        fireEvent.change(screen.getByTestId('add-folder-path'), { target: { value: '/media/New' } });
        const button = screen.getByRole('button', { name: 'Adding…' }) as HTMLButtonElement;
        expect(button.disabled).toBe(true);
        await click(button);
      },
      job: 'Adding a folder',
      said: 'Adding a folder failed: Folder is busy',
      shown: 'storage-error',
    },
    {
      what: 'pausing a folder',
      route: 'PATCH /api/sources/7',
      start: async () => {
        await click(screen.getByRole('button', { name: 'Pause' }));
        await click(screen.getByRole('alertdialog').querySelector('button')!);
      },
      again: async () => {
        await click(screen.getByRole('button', { name: 'Pause' }));
        await click(screen.getByRole('alertdialog').querySelector('button')!);
      },
      job: 'Pausing Trips',
      said: 'Pausing Trips failed: Folder is busy',
      shown: 'folder-error',
    },
    {
      what: 'preparing a sync folder change',
      route: 'GET /api/settings/disk-space',
      start: () => click(screen.getByRole('button', { name: 'Reset to default' })),
      again: async () => {
        const button = screen.getByRole('button', { name: '…' }) as HTMLButtonElement;
        expect(button.disabled).toBe(true);
        await click(button);
      },
      job: 'Changing the sync folder',
      said: 'Changing the sync folder failed: Folder is busy',
      seen: 'Could not prepare the folder change: Folder is busy',
      shown: 'sync-folder-prepare-failed',
    },
  ])('$what: a return while it runs sends no second; a refusal after leaving is said and shown', async ({ route, start, again, job, said, seen, shown }) => {
    let release: (() => void) | null = null;
    const held = (req: RecordedFetch) =>
      // Only the request the user's action sends is held; the tab's own reads answer.
      route.startsWith('GET') && !new URL(req.url).searchParams.has('path')
        ? json({ freeGB: 120 })
        : new Promise<Response>((r) => (release = () => r(new Response('Folder is busy', { status: 409 }))));
    const { calls } = serve({ fail: { [route]: held } });
    await leaveWhileItRuns({
      mount,
      start,
      again,
      sent: () => calls.filter((c) => `${c.method} ${pathOf(c)}` === route && (!route.startsWith('GET') || new URL(c.url).searchParams.has('path'))).length,
      end: () => release!(),
      job,
      said,
      shown: () => expect(screen.getByTestId(shown).textContent).toBe(seen ?? said),
    });
  });

  it('two folders side by side: a removal held on one neither holds nor silences the other, and each row shows its own state', async () => {
    const camera = { id: 8, type: 'custom', label: 'Camera', path: '/media/Camera', enabled: true };
    let release!: () => void;
    const { calls } = serve({
      sources: [primary, trips, camera],
      fail: {
        'DELETE /api/sources/7': () => new Promise<Response>((r) => (release = () => r(json({ ok: true })))),
        'PATCH /api/sources/8': new Response('Folder is busy', { status: 409 }),
      },
    });
    await mount();
    const row = (label: string) => screen.getAllByTestId('folder-row').find((r) => r.textContent?.includes(label))!;
    await click(within(row('Trips')).getByRole('button', { name: 'Remove' }));
    await click(within(row('Trips')).getByRole('alertdialog').querySelector('button')!);
    expect(within(row('Trips')).getByTestId('folder-busy').textContent).toBe('Changing…');
    expect(within(row('Camera')).queryByTestId('folder-busy')).toBeNull();

    await click(within(row('Camera')).getByRole('button', { name: 'Pause' }));
    await click(within(row('Camera')).getByRole('alertdialog').querySelector('button')!);
    expect(calls.filter((c) => c.method === 'PATCH').map(pathOf)).toEqual(['/api/sources/8']);
    expect(within(row('Camera')).getByTestId('folder-error').textContent).toBe('Pausing Camera failed: Folder is busy');
    expect(within(row('Trips')).queryByTestId('folder-error')).toBeNull();
    expect(within(row('Trips')).getByTestId('folder-busy')).toBeTruthy();

    await act(async () => {
      release();
      await flush(40);
    });
    expect(screen.getAllByTestId('folder-row').map((r) => r.textContent?.includes('Camera'))).toEqual([true]);
  });

  it.each([
    {
      what: 'a removal',
      route: 'DELETE /api/sources/7',
      start: async () => {
        await click(screen.getByRole('button', { name: 'Remove' }));
        await click(screen.getByRole('alertdialog').querySelector('button')!);
      },
      after: [primary],
      rows: 0,
    },
    {
      what: 'an added folder',
      route: 'POST /api/sources',
      start: async () => {
        fireEvent.change(screen.getByTestId('add-folder-path'), { target: { value: '/media/New' } });
        await click(screen.getByRole('button', { name: 'Add' }));
      },
      after: [primary, trips, { id: 9, type: 'custom', label: 'New', path: '/media/New', enabled: true }],
      rows: 2,
    },
  ])('$what an earlier visit started, ending while the tab is shown again, reads the list again', async ({ route, start, after, rows }) => {
    let release!: () => void;
    const { s, calls } = serve({ fail: { [route]: () => new Promise<Response>((r) => (release = () => r(json({ ok: true })))) } });
    await mount();
    await start();
    cleanup();
    await mount();
    expect(screen.getAllByTestId('folder-row')).toHaveLength(1);
    const reads = () => calls.filter((c) => c.method === 'GET' && pathOf(c) === '/api/sources').length;
    const before = reads();
    s.sources = after;
    await act(async () => {
      release();
      await flush(40);
    });
    expect(reads()).toBe(before + 1);
    expect(screen.queryAllByTestId('folder-row')).toHaveLength(rows);
  });

  // A change of another folder made on this visit does not make the earlier visit's end its own.
  it.each([
    {
      what: 'paused, ending before it',
      route: 'PATCH /api/sources/8',
      button: 'Pause',
      answer: () => json({ source: { ...camera, enabled: false } }),
      held: false,
      after: [primary, { ...camera, enabled: false }],
      rows: ['Camera'],
    },
    { what: 'removed, still out when it ends', route: 'DELETE /api/sources/8', button: 'Remove', answer: () => json({ ok: true }), held: true, after: [primary], rows: [] },
  ])('a removal an earlier visit started ends after another folder was $what: the list is read again', async ({ route, button, answer, held, after, rows }) => {
    let releaseTrips!: () => void;
    let releaseOther: () => void = () => {};
    const { s } = serve({
      sources: [primary, trips, camera],
      fail: {
        'DELETE /api/sources/7': () => new Promise<Response>((r) => (releaseTrips = () => r(json({ ok: true })))),
        [route]: () => (held ? new Promise<Response>((r) => (releaseOther = () => r(answer()))) : answer()),
      },
    });
    await mount();
    await click(within(folderRow('Trips')).getByRole('button', { name: 'Remove' }));
    await click(within(folderRow('Trips')).getByRole('alertdialog').querySelector('button')!);
    cleanup();
    await mount();
    await click(within(folderRow('Camera')).getByRole('button', { name: button }));
    await click(within(folderRow('Camera')).getByRole('alertdialog').querySelector('button')!);
    s.sources = after;
    await act(async () => {
      releaseTrips();
      await flush(40);
    });
    await act(async () => {
      releaseOther();
      await flush(40);
    });
    expect(screen.queryAllByTestId('folder-row').map((r) => r.textContent?.includes('Camera') && 'Camera')).toEqual(rows);
  });

  it('while a folder is being removed its question can be neither answered nor cancelled; a refusal gives both back', async () => {
    let release!: (r: Response) => void;
    serve({ sources: [primary, trips, camera], fail: { 'DELETE /api/sources/7': () => new Promise<Response>((r) => (release = r)) } });
    await mount();
    await click(within(folderRow('Trips')).getByRole('button', { name: 'Remove' }));
    await click(within(folderRow('Trips')).getByRole('alertdialog').querySelector('button')!);
    const answers = () => [...within(folderRow('Trips')).getByRole('alertdialog').querySelectorAll('button')].map((b) => [b.textContent, b.disabled]);
    expect(answers()).toEqual([
      ['Remove', true],
      ['Cancel', true],
    ]);
    await act(async () => {
      release(new Response('Folder is busy', { status: 409 }));
      await flush(40);
    });
    expect(answers()).toEqual([
      ['Remove', false],
      ['Cancel', false],
    ]);
    expect(within(folderRow('Trips')).getByTestId('folder-error').textContent).toContain('Folder is busy');
  });

  it("one folder's removal ending leaves another folder's open question open", async () => {
    let release!: () => void;
    serve({ sources: [primary, trips, camera], fail: { 'DELETE /api/sources/7': () => new Promise<Response>((r) => (release = () => r(json({ ok: true })))) } });
    await mount();
    await click(within(folderRow('Trips')).getByRole('button', { name: 'Remove' }));
    await click(within(folderRow('Trips')).getByRole('alertdialog').querySelector('button')!);
    await click(within(folderRow('Camera')).getByRole('button', { name: 'Remove' }));
    expect(within(folderRow('Camera')).getByRole('alertdialog').textContent).toContain('Remove Camera?');
    await act(async () => {
      release();
      await flush(40);
    });
    expect(screen.getAllByTestId('folder-row')).toHaveLength(1);
    expect(within(folderRow('Camera')).getByRole('alertdialog').textContent).toContain('Remove Camera?');
    expect(document.activeElement?.textContent).toBe('Cancel');
  });

  it('held requests do not keep "…" or "Adding…" for good', async () => {
    vi.useFakeTimers();
    serve({ fail: { 'GET /api/settings/disk-space': neverAnswers, 'POST /api/sources': neverAnswers } });
    await mount();
    await click(screen.getByRole('button', { name: 'Reset to default' }));
    expect(screen.getByRole('button', { name: '…' })).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByPlaceholderText('/path/to/folder'), { target: { value: '/media/New' } });
    await click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByRole('button', { name: 'Adding…' })).toHaveProperty('disabled', true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
    });
    expect(screen.getByRole('button', { name: 'Change…' })).toHaveProperty('disabled', false);
    expect(screen.getByRole('button', { name: 'Add' })).toHaveProperty('disabled', false);
    expect(screen.getByTestId('sync-folder-prepare-failed').textContent).toContain('The server did not answer within 30 s');
  });

  describe('switching', () => {
    beforeEach(() => vi.useFakeTimers());

    const startSwitch = async () => {
      await mount();
      await click(screen.getByRole('button', { name: 'Reset to default' }));
      await click(screen.getByRole('button', { name: 'Switch folder' }));
    };
    const advance = (ms: number) =>
      act(async () => {
        await vi.advanceTimersByTimeAsync(ms);
      });

    it('stores the folder, restarts the server and waits for it', async () => {
      const { calls } = serve();
      const { invoke } = installShell({ restart_backend: () => null, get_api_token: () => 'tok', get_backend_port: () => 7826 });
      await startSwitch();
      expect(screen.getByTestId('restart-overlay').textContent).toBe('Restarting — applying new sync folder…');
      expect(invoke.mock.calls.map(([n]) => n)).toContain('restart_backend');
      expect(bodyOf(calls.find((c) => pathOf(c) === '/api/settings/media-root' && c.method === 'POST')!)).toEqual({ mediaRoot: '/data/Default' });
      await advance(500);
      expect(screen.queryByTestId('restart-overlay')).toBeNull();
      expect(screen.getByTestId('folder-primary').textContent).toContain('42.3 GB free');
      expect((screen.getByRole('button', { name: 'Reset to default' }) as HTMLButtonElement).disabled).toBe(true);
    });

    it.each([
      ['the restart command fails', {}, (): unknown => Promise.reject('Restart already in progress'), 'Restart already in progress'],
      ['the server stays away', { 'GET /api/status': new Response('', { status: 503 }) }, (): unknown => null, 'Backend did not respond within 10 s'],
      ['the restart command never answers', {}, (): unknown => new Promise(() => {}), 'Backend did not respond within 10 s'],
    ])('%s: the failure is shown until dismissed', async (_what, fail, restart, text) => {
      serve({ fail });
      installShell({ restart_backend: restart, get_api_token: () => 'tok' });
      await startSwitch();
      await advance(10_500);
      const box = screen.getByTestId('restart-failed');
      expect(box.textContent).toContain('Restart failed');
      expect(box.textContent).toContain(text);
      expect(box.textContent).toContain('Please quit and relaunch the app to apply the change.');
      await click(screen.getByRole('button', { name: 'Dismiss' }));
      expect(screen.queryByTestId('restart-failed')).toBeNull();
    });

    it.each([
      ['refuses', { 'POST /api/settings/media-root': json({ error: 'The folder is not writable' }, 400) }, 'Could not change the sync folder: The folder is not writable'],
      ['never answers', { 'POST /api/settings/media-root': neverAnswers }, 'Could not change the sync folder: The server did not answer within 10 s'],
    ])('the server %s the folder: its short reason, no restart and no advice to relaunch', async (_what, fail, text) => {
      serve({ fail });
      const { invoke } = installShell({ restart_backend: () => null, get_api_token: () => 'tok' });
      await startSwitch();
      await advance(10_500);
      const box = screen.getByTestId('restart-failed');
      expect(box.textContent).toContain(text);
      expect(box.textContent).not.toContain('Restart failed');
      expect(box.textContent).not.toContain('relaunch');
      expect(box.textContent).not.toContain('API error');
      expect(invoke.mock.calls.map(([n]) => n)).not.toContain('restart_backend');
      expect(screen.getByTestId('folder-primary').textContent).toContain('/data/Library');
    });
  });
});
