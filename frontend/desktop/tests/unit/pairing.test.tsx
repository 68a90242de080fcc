import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { resetApiClientForTests } from '../../src/api/client';
import { dispatchServerEvent, resetServerEventsForTests } from '../../src/api/events';
import { toDevice } from '../../src/api/records';
import {
  deviceIdSuffix,
  deviceKind,
  distinctDeviceName,
  findMergeCandidate,
} from '../../src/features/pairing/mergeCandidate';
import { createAnswerBackoff, retryPauseMs } from '../../src/features/pairing/answerBackoff';
import { PairingManager } from '../../src/features/pairing/PairingManager';
import { richText } from '../../src/features/pairing/richText';
import { resetDevicesStoreForTests } from '../../src/stores/devicesStore';
import { flush, json, neverAnswers, restoreTestEnv, stubFetch, tick, type RecordedFetch } from './helpers';

const dev = (id: string, deviceName: string, totalUploads = 0, extra: Record<string, unknown> = {}) =>
  toDevice({ id, deviceName, totalUploads, ...extra });

describe('deviceKind', () => {
  it.each([
    [{ deviceName: 'iPhone' }, 'iphone'],
    [{ deviceName: 'Lena’s iPhone 15' }, 'iphone'],
    [{ deviceName: 'iPhone15' }, null],
    [{ deviceName: 'Phone', deviceAlias: 'work ipad' }, 'ipad'],
    [{ deviceName: 'x', displayName: 'IPAD pro' }, 'ipad'],
    [{ deviceName: 'myiphone' }, null],
    [{ deviceName: 'Pixel 8' }, null],
    [{ deviceName: '' }, null],
  ])('%o -> %s', (d, kind) => {
    expect(deviceKind(toDevice(d))).toBe(kind);
  });
});

describe('findMergeCandidate', () => {
  it.each([
    ['same name with uploads', dev('new', 'Pixel 8'), [dev('new', 'Pixel 8'), dev('old', 'Pixel 8', 120)], 'old'],
    ['same name without uploads is no candidate', dev('new', 'Pixel 8'), [dev('old', 'Pixel 8', 0)], null],
    ['two iPhones: ambiguous', dev('new', 'iPhone'), [dev('a', 'Home iPhone', 3), dev('b', 'Work iPhone', 9)], null],
    ['one iPhone: that one', dev('new', 'iPhone'), [dev('a', 'Home iPhone', 3), dev('p', 'Pixel', 4)], 'a'],
    ['new device with uploads and no exact name', dev('new', 'iPhone', 5), [dev('a', 'Home iPhone', 3)], null],
    ['no kind, no exact name', dev('new', 'Galaxy'), [dev('a', 'Pixel', 3)], null],
    ['exact name wins over kind', dev('new', 'iPhone'), [dev('a', 'Home iPhone', 3), dev('b', 'iPhone', 1)], 'b'],
    ['itself is never a candidate', dev('new', 'Pixel 8', 0), [dev('new', 'Pixel 8', 9)], null],
  ])('%s', (_what, newDevice, list, expected) => {
    expect(findMergeCandidate(newDevice, list)?.id ?? null).toBe(expected);
  });
});

describe('deviceIdSuffix and distinctDeviceName', () => {
  it.each([
    ['c3d4e5f6-0000', 'C3D4'],
    ['xyzw-q', 'XYZW'],
    ['d-5f', 'D5F'],
    ['---', ''],
    ['', ''],
    ['ÄÖÜ-ß', ''],
  ])('suffix of %s is %s', (id, suffix) => {
    expect(deviceIdSuffix(id)).toBe(suffix);
  });

  it.each([
    ['Pixel 8 (AB12)', 'c3d4e5f6', 'Pixel 8 (C3D4)'],
    ['Pixel 8', 'c3d4e5f6', 'Pixel 8 (C3D4)'],
    ['Pixel 8', '---', 'Pixel 8'],
    ['  (AB12)', 'c3d4', '(AB12) (C3D4)'],
    ['Pixel (XYZW)', 'ab', 'Pixel (XYZW) (AB)'],
    ['Pixel 8 (AB12) ', 'ffff', 'Pixel 8 (AB12) (FFFF)'],
  ])('%j with id %s -> %j', (name, id, out) => {
    expect(distinctDeviceName(name, id)).toBe(out);
  });
});

describe('richText keeps names as text', () => {
  it.each([
    ['<b>x</b>'],
    ['</strong><img src=x onerror=alert(1)>'],
    ['{{deviceName}}'],
    ['a'.repeat(500)],
  ])('name %j', (name) => {
    const { container } = render(<p>{richText('<strong>{{deviceName}}</strong> asks.', { deviceName: name })}</p>);
    expect(container.querySelectorAll('strong')).toHaveLength(1);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('strong')!.textContent).toBe(name);
  });
});

// ---- the manager ---------------------------------------------------------------------

interface Server {
  pending: { id: string; deviceName: string }[];
  devices: unknown[];
  approve?: (req: RecordedFetch) => Response | Promise<Response>;
  merge?: () => Response | Promise<Response>;
}

function serve(server: Server) {
  return stubFetch((req) => {
    const path = new URL(req.url).pathname;
    if (path === '/api/pair/pending') return json({ requests: server.pending });
    if (path === '/api/devices' && req.method === 'GET') return json({ devices: server.devices });
    if (path === '/api/pair/approve') return server.approve ? server.approve(req) : json({ ok: true });
    if (path === '/api/pair/reject') return json({ ok: true });
    if (path.endsWith('/merge')) return server.merge ? server.merge() : json({ ok: true });
    if (req.method === 'PATCH') return json({ ok: true });
    return json({ error: 'not found' }, 404);
  });
}

const calls = (fetches: RecordedFetch[], path: string, method = 'GET') =>
  fetches.filter((c) => new URL(c.url).pathname === path && c.method === method);

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  resetApiClientForTests();
  resetServerEventsForTests();
  resetDevicesStoreForTests();
});

afterEach(restoreTestEnv);

const emit = async (event: string, data: unknown) => {
  await act(async () => {
    dispatchServerEvent(event, data);
    await flush();
  });
};

describe('PairingManager', () => {
  it('shows a request, keeps a second one out, and the poll brings it back after the first is answered', async () => {
    const server: Server = { pending: [{ id: 'r1', deviceName: 'Pixel 8' }, { id: 'r2', deviceName: 'iPhone' }], devices: [] };
    serve(server);
    render(<PairingManager />);
    await emit('pair:request', { id: 'r1', deviceName: 'Pixel 8' });
    await emit('pair:request', { id: 'r2', deviceName: 'iPhone' });
    expect(screen.getByTestId('pair-request-description').textContent).toContain('Pixel 8');

    server.pending = [{ id: 'r2', deviceName: 'iPhone' }];
    await act(async () => {
      fireEvent.click(screen.getByTestId('pair-allow'));
      await flush();
    });
    expect(screen.queryByTestId('pair-request-dialog')).toBeNull();
    await tick(5_000);
    expect(screen.getByTestId('pair-request-description').textContent).toContain('iPhone');
  });

  it('the in-flight flag keeps the poll from closing the dialog while the user answers', async () => {
    let release!: () => void;
    const server: Server = {
      pending: [{ id: 'r1', deviceName: 'Pixel 8' }],
      devices: [],
      approve: () => new Promise<Response>((r) => (release = () => r(json({ ok: true })))),
    };
    serve(server);
    render(<PairingManager />);
    await emit('pair:request', { id: 'r1', deviceName: 'Pixel 8' });
    await act(async () => {
      fireEvent.click(screen.getByTestId('pair-allow'));
      await flush();
    });
    server.pending = []; // the server already took it
    await tick(5_000);
    expect(screen.queryByTestId('pairing-notice')).toBeNull();
    expect(screen.getByTestId('pair-request-dialog')).toBeTruthy();
    await act(async () => {
      release();
      await flush();
    });
    expect(screen.queryByTestId('pair-request-dialog')).toBeNull();
    expect(screen.queryByTestId('pairing-notice')).toBeNull();
  });

  it('without an answer on its way, a request gone from the list closes with the notice for 4 s', async () => {
    const server: Server = { pending: [{ id: 'r1', deviceName: 'Pixel 8' }], devices: [] };
    serve(server);
    render(<PairingManager />);
    await emit('pair:request', { id: 'r1', deviceName: 'Pixel 8' });
    server.pending = [];
    await tick(5_000);
    expect(screen.getByTestId('pairing-notice').textContent).toBe(
      'This request is no longer pending — it may have been canceled or expired',
    );
    await tick(3_999);
    expect(screen.queryByTestId('pairing-notice')).not.toBeNull();
    await tick(1);
    expect(screen.queryByTestId('pairing-notice')).toBeNull();
  });

  it('a cancel from the phone closes the dialog; approve failure shows the notice', async () => {
    const server: Server = {
      pending: [{ id: 'r1', deviceName: 'Pixel 8' }],
      devices: [],
      approve: () => json({ error: 'gone' }, 404),
    };
    serve(server);
    render(<PairingManager />);
    await emit('pair:request', { id: 'r1', deviceName: 'Pixel 8' });
    await emit('pair:cancelled', { id: 'other' });
    expect(screen.getByTestId('pair-request-dialog')).toBeTruthy();
    await emit('pair:cancelled', { id: 'r1' });
    expect(screen.queryByTestId('pair-request-dialog')).toBeNull();
    expect(screen.getByTestId('pairing-notice')).toBeTruthy();

    await emit('pair:request', { id: 'r1', deviceName: 'Pixel 8' });
    expect(screen.queryByTestId('pairing-notice')).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByTestId('pair-allow'));
      await flush();
    });
    expect(screen.getByTestId('pairing-notice').textContent).toBe("Couldn't complete this action — the request may have expiredReason: gone");
  });

  it.each([
    ['Allow', 'pair-allow'],
    ['Reject', 'pair-reject'],
  ])('%s that the server never answers frees the window at the time limit and says so; the poll brings the request back', async (_what, button) => {
    const server: Server = { pending: [{ id: 'r1', deviceName: 'Pixel 8' }], devices: [] };
    const { calls: fetches } = stubFetch((req) => {
      const path = new URL(req.url).pathname;
      if (path === '/api/pair/pending') return json({ requests: server.pending });
      if (path === '/api/pair/approve' || path === '/api/pair/reject') return neverAnswers(req);
      return json({ error: 'not found' }, 404);
    });
    render(<PairingManager />);
    await emit('pair:request', { id: 'r1', deviceName: 'Pixel 8' });
    await act(async () => {
      fireEvent.click(screen.getByTestId(button));
      await flush();
    });
    expect((screen.getByTestId('pair-allow') as HTMLButtonElement).disabled).toBe(true);
    await tick(29_000);
    expect(screen.getByTestId('pair-request-dialog')).toBeTruthy();
    await tick(1_000);
    expect(screen.queryByTestId('pair-request-dialog')).toBeNull();
    expect(screen.getByTestId('pairing-notice').textContent).toBe(
      "Couldn't complete this action — the request may have expiredReason: The server did not answer within 30 s",
    );
    const sent = fetches.filter((c) => c.method === 'POST');
    expect(sent).toHaveLength(1);
    expect(sent[0]!.signal?.aborted).toBe(true);
    // Still pending: after the pause the poll shows it again, its buttons usable.
    await tick(5_000);
    expect(screen.queryByTestId('pair-request-dialog')).toBeNull();
    await tick(30_000);
    expect((screen.getByTestId('pair-allow') as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ['Use saved device', 'merge-use-saved', "Couldn't merge the devices: The server did not answer within 30 s. Both devices were kept."],
    ['No, keep both', 'merge-keep-both', "Couldn't make the device names distinct. You can edit the display name in Devices.Reason: The server did not answer within 30 s"],
  ])('%s that the server never answers closes the merge dialog at the time limit and says so', async (_what, button, text) => {
    const server = approvedWithCandidate();
    stubFetch((req) => {
      const path = new URL(req.url).pathname;
      if (path === '/api/devices' && req.method === 'GET') return json({ devices: server.devices });
      if (path === '/api/pair/pending') return json({ requests: [] });
      return neverAnswers(req);
    });
    render(<PairingManager />);
    await emit('device:approved', { id: 'c3d4e5f6', deviceName: 'Pixel 8' });
    await act(async () => {
      fireEvent.click(screen.getByTestId(button));
      await flush();
    });
    expect((screen.getByTestId('merge-keep-both') as HTMLButtonElement).disabled).toBe(true);
    await tick(30_000);
    expect(screen.queryByTestId('merge-device-dialog')).toBeNull();
    expect(screen.getByTestId('pairing-notice').textContent).toBe(text);
  });

  it('a request and a merge question that come while the user types open on their headings; answered, the focus is back in the field', async () => {
    // jsdom lays nothing out: every element counts as shown.
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList);
    const server = approvedWithCandidate();
    serve(server);
    render(
      <>
        <input aria-label="Search" />
        <PairingManager />
      </>,
    );
    const field = screen.getByRole('textbox', { name: 'Search' });
    field.focus();
    await emit('pair:request', { id: 'r1', deviceName: 'Pixel 8' });
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Phone wants to connect' }));
    expect((screen.getByTestId('pair-always-allow') as HTMLInputElement).checked).toBe(false);
    await act(async () => {
      fireEvent.click(screen.getByTestId('pair-reject'));
      await flush();
    });
    expect(document.activeElement).toBe(field);
    await emit('device:approved', { id: 'c3d4e5f6', deviceName: 'Pixel 8' });
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Is this the same phone?' }));
  });

  it('sends alwaysAllow from the checkbox, reset for a new request', async () => {
    const { calls: fetches } = serve({ pending: [], devices: [] });
    render(<PairingManager />);
    await emit('pair:request', { id: 'r1', deviceName: 'A' });
    fireEvent.click(screen.getByTestId('pair-always-allow'));
    await act(async () => {
      fireEvent.click(screen.getByTestId('pair-allow'));
      await flush();
    });
    await emit('pair:request', { id: 'r2', deviceName: 'B' });
    expect((screen.getByTestId('pair-always-allow') as HTMLInputElement).checked).toBe(false);
    const [first] = calls(fetches, '/api/pair/approve', 'POST');
    expect(JSON.parse(String(first!.body))).toEqual({ requestId: 'r1', alwaysAllow: true });
  });

  const approvedWithCandidate = (extra: Partial<Server> = {}): Server => ({
    pending: [],
    devices: [
      { id: 'c3d4e5f6', deviceName: 'Pixel 8', totalUploads: 0 },
      { id: 'old', deviceName: 'Pixel 8', totalUploads: 120 },
      { id: 'gone', deviceName: 'Pixel 8', totalUploads: 400, forgottenAt: '2024-01-01T00:00:00Z' },
    ],
    ...extra,
  });

  it('offers the merge with the name and the saved upload count, and merges', async () => {
    const { calls: fetches } = serve(approvedWithCandidate());
    render(<PairingManager />);
    await emit('device:approved', { id: 'c3d4e5f6', deviceName: 'Pixel 8' });
    expect(screen.getByTestId('merge-device-description').textContent).toBe(
      'A device named "Pixel 8" was just connected. You already have a device with that name that uploaded 120 photos.',
    );
    await act(async () => {
      fireEvent.click(screen.getByTestId('merge-use-saved'));
      await flush();
    });
    const [merge] = calls(fetches, '/api/devices/c3d4e5f6/merge', 'POST');
    expect(JSON.parse(String(merge!.body))).toEqual({ mergeIntoDeviceId: 'old', confirmPhysicalRelocation: true });
    expect(screen.queryByTestId('merge-device-dialog')).toBeNull();
    expect(screen.queryByTestId('pairing-notice')).toBeNull();
  });

  it.each([
    ['an error status', () => json({ error: 'target folder is not writable' }, 500), "Couldn't merge the devices: target folder is not writable. Both devices were kept."],
    ['a transport failure', () => Promise.reject(new TypeError('Failed to fetch')), "Couldn't merge the devices: The server could not be reached. Both devices were kept."],
  ])('a failed merge (%s) is shown, not swallowed', async (_what, merge, text) => {
    serve(approvedWithCandidate({ merge }));
    render(<PairingManager />);
    await emit('device:approved', { id: 'c3d4e5f6', deviceName: 'Pixel 8' });
    await act(async () => {
      fireEvent.click(screen.getByTestId('merge-use-saved'));
      await flush();
    });
    expect(screen.queryByTestId('merge-device-dialog')).toBeNull();
    expect(screen.getByTestId('pairing-notice').textContent).toBe(text);
  });

  it('keep both renames with the id suffix', async () => {
    const { calls: fetches } = serve(approvedWithCandidate());
    render(<PairingManager />);
    await emit('device:approved', { id: 'c3d4e5f6', deviceName: 'Pixel 8' });
    await act(async () => {
      fireEvent.click(screen.getByTestId('merge-keep-both'));
      await flush();
    });
    const [patch] = calls(fetches, '/api/devices/c3d4e5f6', 'PATCH');
    expect(JSON.parse(String(patch!.body))).toEqual({ name: 'Pixel 8 (C3D4)' });
  });

  it('keep both sends the full name of a long-named phone; only the dialog shortens it', async () => {
    const long = `Lena's ${'very '.repeat(14)}long phone`;
    const { calls: fetches } = serve({
      pending: [],
      devices: [
        { id: 'c3d4e5f6', deviceName: long, totalUploads: 0 },
        { id: 'old', deviceName: long, totalUploads: 12 },
      ],
    });
    render(<PairingManager />);
    await emit('device:approved', { id: 'c3d4e5f6', deviceName: long });
    expect(screen.getByTestId('merge-device-description').textContent).toContain(`"${long.slice(0, 63)}…"`);
    await act(async () => {
      fireEvent.click(screen.getByTestId('merge-keep-both'));
      await flush();
    });
    const [patch] = calls(fetches, '/api/devices/c3d4e5f6', 'PATCH');
    expect(JSON.parse(String(patch!.body))).toEqual({ name: `${long} (C3D4)` });
  });

  it('a pair request hides a waiting merge dialog until it is answered', async () => {
    serve(approvedWithCandidate());
    render(<PairingManager />);
    await emit('device:approved', { id: 'c3d4e5f6', deviceName: 'Pixel 8' });
    await emit('pair:request', { id: 'r9', deviceName: 'iPad' });
    expect(screen.queryByTestId('merge-device-dialog')).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByTestId('pair-reject'));
      await flush();
    });
    expect(screen.getByTestId('merge-device-dialog')).toBeTruthy();
  });

  it.each([
    ['a payload that is not an object', 'r1'],
    ['no id', { deviceName: 'x' }],
    ['an object id', { id: { a: 1 }, deviceName: 'x' }],
  ])('ignores a pair:request with %s', async (_what, payload) => {
    serve({ pending: [], devices: [] });
    render(<PairingManager />);
    await emit('pair:request', payload);
    expect(screen.queryByTestId('pair-request-dialog')).toBeNull();
  });

  it('caps a long name from the network and shows markup as text', async () => {
    serve({ pending: [], devices: [] });
    render(<PairingManager />);
    await emit('pair:request', { id: 'r1', deviceName: `<img src=x onerror=alert(1)>${'y'.repeat(500)}` });
    const p = screen.getByTestId('pair-request-description');
    expect(p.querySelector('img')).toBeNull();
    expect(p.querySelector('strong')!.textContent!.length).toBeLessThanOrEqual(64);
  });

  it.each([
    ['a right-to-left override', 'Evil\u202Egpj.exe', 'Evilgpj.exe'],
    ['an isolate left open', 'Pixel\u2067 8', 'Pixel 8'],
    ['marks and embeddings', '\u200FA\u202Bb\u202C\u200E', 'Ab'],
  ])('a name with %s cannot reorder the sentences that show it', async (_what, deviceName, shown) => {
    const BIDI = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;
    serve({ pending: [], devices: [dev('old', 'Pixel 8', 120), dev('new', deviceName)] });
    render(<PairingManager />);
    await emit('pair:request', { id: 'r1', deviceName });
    const p = screen.getByTestId('pair-request-description');
    expect(p.textContent).toMatch(new RegExp(`^${shown} is asking for permission to sync photos to this \\w+\\.$`));
    expect(BIDI.test(p.textContent!)).toBe(false);
    // The name stands apart from the sentence around it, whatever its direction.
    expect(p.querySelector('strong bdi')?.textContent).toBe(shown);
    await act(async () => {
      fireEvent.click(screen.getByTestId('pair-reject'));
      await flush();
    });
    await emit('device:approved', { id: 'new', deviceName });
    const merge = screen.queryByTestId('merge-device-description');
    if (merge) {
      expect(BIDI.test(merge.textContent!)).toBe(false);
      expect(merge.querySelector('bdi')?.textContent).toBe(shown);
    }
  });
});

describe('a refused answer', () => {
  it.each([
    [1, 30_000],
    [2, 60_000],
    [3, 120_000],
    [4, 240_000],
    [9, 240_000],
  ])('after %i refusals the request waits %i ms', (failures, pause) => {
    expect(retryPauseMs(failures)).toBe(pause);
  });

  it('holds a request back until its pause ends; a success or its leaving the list forgets it', () => {
    let now = 1_000;
    const backoff = createAnswerBackoff(() => now);
    expect(backoff.failed('r1')).toBe(30_000);
    expect(backoff.held('r1')).toBe(true);
    expect(backoff.held('r2')).toBe(false);
    now += 29_999;
    expect(backoff.held('r1')).toBe(true);
    now += 1;
    expect(backoff.held('r1')).toBe(false);
    expect(backoff.failed('r1')).toBe(60_000);
    backoff.succeeded('r1');
    expect(backoff.held('r1')).toBe(false);
    expect(backoff.failed('r1')).toBe(30_000);
    backoff.keepOnly(['r2']);
    expect(backoff.held('r1')).toBe(false);
    expect(backoff.failed('r1')).toBe(30_000);
  });

  // The server refuses every answer until `accept` is set; the phone keeps asking.
  function refusingServer() {
    const server = { pending: [{ id: 'r1', deviceName: 'Pixel 8' }], accept: false };
    const stub = stubFetch((req) => {
      const path = new URL(req.url).pathname;
      if (path === '/api/pair/pending') return json({ requests: server.pending });
      if (path === '/api/pair/approve' || path === '/api/pair/reject') {
        return server.accept ? json({ ok: true }) : json({ error: 'database is locked' }, 500);
      }
      return json({ error: 'not found' }, 404);
    });
    return { server, ...stub };
  }

  const press = async (button: string) => {
    await act(async () => {
      fireEvent.click(screen.getByTestId(button));
      await flush();
    });
  };

  /**
   * From a refused answer on: the notice goes after its 4 s, then nothing of the manager is shown
   * (the window is free) at any poll before `pause` has passed, and the next poll after it shows the request.
   */
  const backOnlyAfter = async (container: HTMLElement, pause: number) => {
    expect(screen.getByTestId('pairing-notice').textContent).toBe(
      "Couldn't complete this action — the request may have expiredReason: database is locked",
    );
    for (let at = 5_000; at < pause; at += 5_000) {
      await tick(5_000);
      expect(container.innerHTML).toBe('');
    }
    await tick(pause - 1 - (Math.ceil(pause / 5_000) - 1) * 5_000);
    expect(container.innerHTML).toBe('');
    await tick(5_000);
    expect(screen.getByTestId('pair-request-dialog')).toBeTruthy();
  };

  it.each([
    ['Reject', 'pair-reject'],
    ['Allow', 'pair-allow'],
  ])('%s refused: said, then the window stays free for a pause that grows, until an answer goes through', async (_what, button) => {
    const { server } = refusingServer();
    const { container } = render(<PairingManager />);
    await emit('pair:request', { id: 'r1', deviceName: 'Pixel 8' });
    await press(button);
    expect(screen.queryByTestId('pair-request-dialog')).toBeNull();
    await backOnlyAfter(container, 30_000);

    await press(button);
    await backOnlyAfter(container, 60_000);

    // An answer that goes through forgets the pauses: refused after it, the first pause again.
    server.accept = true;
    await press(button);
    expect(container.innerHTML).toBe('');
    await tick(5_000);
    expect(screen.getByTestId('pair-request-dialog')).toBeTruthy();
    server.accept = false;
    await press(button);
    await backOnlyAfter(container, 30_000);
  });

  it('while held back, the phone asking again is not shown, and other requests are', async () => {
    const { server } = refusingServer();
    const { container } = render(<PairingManager />);
    await emit('pair:request', { id: 'r1', deviceName: 'Pixel 8' });
    await press('pair-reject');
    await tick(4_000);
    await emit('pair:request', { id: 'r1', deviceName: 'Pixel 8' });
    expect(container.innerHTML).toBe('');
    server.pending.push({ id: 'r2', deviceName: 'iPad' });
    await tick(1_000);
    expect(screen.getByTestId('pair-request-description').textContent).toContain('iPad');
  });
});
