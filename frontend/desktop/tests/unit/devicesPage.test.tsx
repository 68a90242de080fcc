import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { resetApiClientForTests } from '../../src/api/client';
import { dispatchServerEvent, resetServerEventsForTests } from '../../src/api/events';
import { toDevice } from '../../src/api/records';
import { resetSharedActionsForTests } from '../../src/api/sharedAction';
import {
  aliasKey,
  duplicateNameIds,
  INITIAL_SNAPSHOT,
  lanDiscoveryKey,
  localName,
  mergeConnection,
  sinceDate,
  type ConnectionSnapshot,
} from '../../src/features/devices/connection';
import { DevicesPage } from '../../src/features/devices/DevicesPage';
import { nativeConfirm, nativeErrorMessage } from '../../src/shell/nativeDialog';
import { resetDevicesStoreForTests, useDevicesStore } from '../../src/stores/devicesStore';
import { FakeWebSocket, flush, json, leaveWhileItRuns, neverAnswers, stubFetch, type RecordedFetch, frameNotices, mountNoticeFrame } from './helpers';

vi.mock('../../src/shell/nativeDialog', () => ({
  nativeConfirm: vi.fn(),
  nativeErrorMessage: vi.fn(async () => {}),
}));

describe('connection snapshot', () => {
  const warning = { code: 'PUBLIC_NETWORK', severity: 'warning', details: {} };
  const withList: ConnectionSnapshot = { ...INITIAL_SNAPSHOT, discoveryWarnings: mergeConnection(INITIAL_SNAPSHOT, { discoveryWarnings: [warning] }, 'empty').discoveryWarnings };

  it.each([
    ['only discovery ok makes all three ok', INITIAL_SNAPSHOT, { discovery: 'ok' }, 'empty', { discovery: 'ok', mdns: 'ok', beacon: 'ok' }],
    ['mdns stands in for discovery', INITIAL_SNAPSHOT, { mdns: 'ok' }, 'empty', { discovery: 'ok', mdns: 'ok', beacon: 'offline' }],
    ['a missing host name keeps the last', { ...INITIAL_SNAPSHOT, hostname: 'studio', localIp: '10.0.0.2' }, {}, 'empty', { hostname: 'studio', localIp: '10.0.0.2' }],
    ['wrong types keep the last', { ...INITIAL_SNAPSHOT, hostname: 'studio' }, { hostname: 5, mdns: ['ok'] }, 'empty', { hostname: 'studio', mdns: 'offline' }],
    ['an unknown firewall code is none', INITIAL_SNAPSHOT, { firewallWarning: 'firewall_on_fire' }, 'empty', { firewallWarning: null }],
    ['a known firewall code', INITIAL_SNAPSHOT, { firewallWarning: 'public_network' }, 'empty', { firewallWarning: 'public_network' }],
    ['no firewall code clears it', { ...INITIAL_SNAPSHOT, firewallWarning: 'public_network' }, {}, 'preserve', { firewallWarning: null }],
    ['own request without warnings empties the list', withList, {}, 'empty', { discoveryWarnings: [] }],
    ['an event without warnings keeps the list', withList, {}, 'preserve', { discoveryWarnings: withList.discoveryWarnings }],
    ['warnings that are not a list read as none', withList, { discoveryWarnings: 'PUBLIC_NETWORK' }, 'preserve', { discoveryWarnings: [] }],
    ['platform only when given', { ...INITIAL_SNAPSHOT, platform: 'linux' }, { hostname: 'x' }, 'empty', { platform: 'linux' }],
    ['not an object changes nothing', withList, 'ok', 'empty', withList],
  ] as const)('%s', (_what, prev, raw, mode, expected) => {
    expect(mergeConnection(prev, raw, mode)).toMatchObject(expected);
  });

  it('caps a huge host name', () => {
    expect(mergeConnection(INITIAL_SNAPSHOT, { hostname: 'h'.repeat(10_000) }, 'empty').hostname).toHaveLength(255);
  });

  it.each([
    ['ok', 'ok', 'connect.lanDiscovery.on'],
    ['ok', 'offline', 'connect.lanDiscovery.mdnsOnly'],
    ['offline', 'ok', 'connect.lanDiscovery.beaconOnly'],
    ['offline', 'degraded', 'connect.lanDiscovery.off'],
  ])('mdns %s, beacon %s', (mdns, beacon, key) => {
    expect(lanDiscoveryKey({ mdns, beacon })).toBe(key);
  });

  it.each([
    ['studio-pc.LOCAL', 'studio-pc.local:7826'],
    ['studio-pc', 'studio-pc.local:7826'],
    ['studio-pc.local.local', 'studio-pc.local.local:7826'],
  ])('host name %s', (host, text) => {
    expect(localName(host, 7826)).toBe(text);
  });
});

describe('display names', () => {
  it.each([
    ['  Kitchen  Tablet ', 'kitchen tablet'],
    ['Ｋｉｔｃｈｅｎ', 'kitchen'],
    ['a\u00a0\tb', 'a b'],
    ['   ', null],
    [null, null],
  ])('alias key of %j', (name, key) => {
    expect(aliasKey(name)).toBe(key);
  });

  it('both phones with the same name are marked; a lone one is not', () => {
    const phones = [
      toDevice({ id: '1', deviceName: 'Kitchen  Tablet' }),
      toDevice({ id: '2', deviceName: 'x', deviceAlias: ' kitchen tablet' }),
      toDevice({ id: '3', deviceName: 'Pixel' }),
    ];
    expect([...duplicateNameIds(phones)].sort()).toEqual(['1', '2']);
  });

  it.each([
    ['2024-03-05T09:12:00.000Z', 'en', 'Mar 5'],
    ['2024-03-05T09:12:00.000Z', 'zh-TW', '3月5日'],
    ['2024-03-05T09:12:00.000Z', 'zh-CN', '3月5日'],
    ['not a date', 'en', null],
    [null, 'zh-CN', null],
  ])('since %s in %s', (at, locale, text) => {
    expect(sinceDate(at, locale)).toBe(text);
  });
});

// ---- the page ------------------------------------------------------------------------

const path = (c: RecordedFetch) => new URL(c.url).pathname;

interface Server {
  status: unknown;
  sync: unknown;
  devices: unknown[];
  /** Answers `/api/devices` instead of the list, when set. */
  devicesAnswer?: (req: RecordedFetch) => Response | Promise<Response>;
  patch?: (body: Record<string, unknown>, req: RecordedFetch) => Response | Promise<Response>;
  remove?: (req: RecordedFetch) => Response | Promise<Response>;
}

function serve(server: Server) {
  return stubFetch((req) => {
    const p = path(req);
    if (p === '/api/status') return json(server.status);
    if (p === '/api/sync/status') return json(server.sync);
    if (p === '/api/devices') return server.devicesAnswer ? server.devicesAnswer(req) : json({ devices: server.devices });
    if (p === '/api/ws-ticket') return json({ ticket: 't' });
    if (req.method === 'PATCH') return server.patch ? server.patch(JSON.parse(String(req.body)), req) : json({ ok: true });
    if (req.method === 'DELETE') return server.remove ? server.remove(req) : json({ ok: true });
    return new Response('{}', { status: 404 });
  });
}

const phone = (id: string, extra: Record<string, unknown> = {}) => ({ id, deviceName: `Phone ${id}`, ...extra });

async function openPage(server: Server) {
  const fetches = serve(server);
  await act(async () => {
    await useDevicesStore.getState().fetchDevices();
  });
  render(<DevicesPage />);
  await act(async () => flush(30));
  return fetches;
}

const click = async (el: HTMLElement) => {
  await act(async () => {
    fireEvent.click(el);
    await flush(30);
  });
};

const cardOf = (name: string) => screen.getByText(name, { selector: '[data-testid="phone-name"]' }).closest('li')!;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.stubGlobal('WebSocket', FakeWebSocket);
  FakeWebSocket.instances = [];
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  resetApiClientForTests();
  resetServerEventsForTests();
  resetDevicesStoreForTests();
  vi.mocked(nativeConfirm).mockReset();
  vi.mocked(nativeErrorMessage).mockClear();
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  resetSharedActionsForTests();
  resetServerEventsForTests();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const online = { localIp: '192.168.1.20', hostname: 'studio-pc.LOCAL', discovery: 'ok', mdns: 'ok', beacon: 'offline' };

describe('DevicesPage', () => {
  it('lists phones without the forgotten, with their status line and duplicate warnings', async () => {
    vi.setSystemTime(new Date('2024-06-21T08:00:10Z'));
    await openPage({
      status: online,
      sync: { state: 'online' },
      devices: [
        phone('a', { deviceName: 'Kitchen  Tablet', online: true, lastSeen: '2024-06-21T08:00:00Z', totalUploads: 12, approvedAt: '2024-03-05T09:12:00Z', alwaysAllow: true }),
        phone('b', { deviceName: 'iPad', deviceAlias: ' kitchen tablet' }),
        phone('c', { deviceName: 'Kitchen Tablet', forgottenAt: '2024-01-01T00:00:00Z', totalUploads: 3 }),
      ],
    });
    const cards = screen.getAllByTestId('phone-card');
    expect(cards).toHaveLength(2);
    expect(within(cards[0]!).getByTestId('phone-status').textContent).toBe('Active now · 12 files synced · since Mar 5');
    expect(within(cards[1]!).getByTestId('phone-status').textContent).toBe('Never seen');
    expect(screen.getAllByTestId('phone-duplicate-warning')).toHaveLength(2);
    expect(within(cards[1]!).getByText('Device name: iPad')).toBeTruthy();
    expect(within(cards[0]!).getByText('Auto-allow on')).toBeTruthy();
    expect(within(cards[1]!).getByText('Approval required')).toBeTruthy();
  });

  it('the connect box: address, host name, discovery state and the QR button', async () => {
    await openPage({ status: online, sync: {}, devices: [] });
    expect(screen.getByTestId('connect-address').textContent).toBe('http://192.168.1.20:7826');
    expect(screen.getByTestId('connect-hostname').textContent).toBe('studio-pc.local:7826');
    expect(screen.getByTestId('connect-discovery').textContent).toBe('LAN discovery on (mDNS only)');
    expect((screen.getByTestId('connect-show-qr') as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByText('No phones connected yet.')).toBeTruthy();
  });

  it.each([
    ['no address', {}],
    ['an address a phone cannot dial', { localIp: 'evil"><script>' }],
  ])('with %s the QR button is disabled with its tooltip', async (_what, status) => {
    await openPage({ status, sync: {}, devices: [] });
    const button = screen.getByTestId('connect-show-qr') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("IP address not available. Make sure you're connected to Wi-Fi.");
    expect(screen.getByTestId('connect-address').textContent).toBe('IP address not available');
    expect(screen.queryByTestId('connect-hostname')).toBeNull();
  });

  it('copies the address and reads "Copied!" for 2 s', async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    await openPage({ status: online, sync: {}, devices: [] });
    await click(screen.getByRole('button', { name: 'Copy' }));
    expect(writeText).toHaveBeenCalledWith('http://192.168.1.20:7826');
    expect(screen.getByRole('button', { name: 'Copied!' })).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(screen.getByRole('button', { name: 'Copy' })).toBeTruthy();
  });

  it('a Backup Copy shows the Primary-only box instead of the connect box', async () => {
    await openPage({ status: online, sync: { state: 'online', desktopSyncRole: 'replica' }, devices: [] });
    expect(screen.getByTestId('phone-sync-primary-only').textContent).toContain('Use your Primary computer for phone sync');
    expect(screen.queryByTestId('connect-box')).toBeNull();
  });

  describe('warnings', () => {
    it.each([
      ['only MDNS_OFFLINE: nothing', { discoveryWarnings: [{ code: 'MDNS_OFFLINE' }], firewallWarning: 'public_network' }, [], false],
      ['a discovery warning wins over the firewall notice', { discoveryWarnings: [{ code: 'CLIENT_ISOLATION', severity: 'info' }], firewallWarning: 'public_network' }, ['CLIENT_ISOLATION'], false],
      ['no list: the firewall notice', { firewallWarning: 'firewall_rule_missing' }, [], true],
      ['an unknown firewall code: nothing', { firewallWarning: 'firewall_gone' }, [], false],
    ])('%s', async (_what, status, cards, notice) => {
      await openPage({ status, sync: {}, devices: [] });
      expect(screen.queryAllByTestId(/^discovery-warning-/).map((e) => e.dataset.testid)).toEqual(cards.map((c) => `discovery-warning-${c}`));
      expect(screen.queryByTestId('firewall-notice') !== null).toBe(notice);
    });

    it('the firewall notice names its netsh fix on Windows only', async () => {
      await openPage({ status: { firewallWarning: 'firewall_rule_missing', platform: 'win32' }, sync: {}, devices: [] });
      expect(screen.getByTestId('firewall-notice').textContent).toContain(
        'Fix: Run as Administrator: netsh advfirewall firewall add rule name="Tovrin Sync AI" dir=in action=allow protocol=TCP localport=7826-7836',
      );
      cleanup();
      await openPage({ status: { firewallWarning: 'public_network', platform: 'linux' }, sync: {}, devices: [] });
      const notice = screen.getByTestId('firewall-notice').textContent!;
      expect(notice).toContain('The firewall may block phone connections');
      expect(notice).not.toMatch(/Windows|netsh/);
    });

    it('a health event takes effect at once; one without warnings keeps them; the next poll without them clears them', async () => {
      const server: Server = { status: { ...online, discoveryWarnings: [{ code: 'CLIENT_ISOLATION' }] }, sync: {}, devices: [] };
      const { calls } = await openPage(server);
      await act(async () => {
        dispatchServerEvent('system:health', { beacon: 'ok' });
        await flush();
      });
      expect(screen.getByTestId('connect-discovery').textContent).toBe('LAN discovery on');
      expect(screen.getByTestId('discovery-warning-CLIENT_ISOLATION')).toBeTruthy();
      server.status = online;
      const before = calls.filter((c) => path(c) === '/api/status').length;
      await act(async () => vi.advanceTimersByTimeAsync(30_000));
      expect(calls.filter((c) => path(c) === '/api/status').length).toBe(before + 1);
      expect(screen.queryByTestId('discovery-warning-CLIENT_ISOLATION')).toBeNull();
    });

    it('a failed status read keeps what was shown', async () => {
      const server: Server = { status: online, sync: {}, devices: [] };
      const fetches = await openPage(server);
      fetches.fn.mockImplementation(async () => new Response('down', { status: 500 }));
      await act(async () => vi.advanceTimersByTimeAsync(30_000));
      expect(screen.getByTestId('connect-address').textContent).toBe('http://192.168.1.20:7826');
    });
  });

  describe('display names', () => {
    const editAndSave = async (text: string) => {
      await click(within(cardOf('Phone a')).getByRole('button', { name: 'Add display name' }));
      const input = screen.getByTestId('phone-alias-input') as HTMLInputElement;
      expect(document.activeElement).toBe(input);
      expect(input.maxLength).toBe(64);
      fireEvent.change(input, { target: { value: text } });
      await act(async () => {
        fireEvent.keyDown(input, { key: 'Enter' });
        await flush(30);
      });
    };

    it.each([
      [409, 'Display name already used by another active device.'],
      [500, 'Could not save display name.'],
    ])('a %d keeps the editor open with its text', async (status, text) => {
      await openPage({ status: online, sync: {}, devices: [phone('a')], patch: () => json({ error: 'x' }, status) });
      await editAndSave('Kitchen');
      expect(screen.getByTestId('phone-error').textContent).toBe(text);
      expect(screen.getByTestId('phone-alias-input')).toBeTruthy();
    });

    it('an empty input is sent as empty text, trimmed text as typed; success closes and refreshes', async () => {
      const sent: unknown[] = [];
      const { calls } = await openPage({
        status: online,
        sync: {},
        devices: [phone('a')],
        patch: (body) => (sent.push(body), json({ ok: true })),
      });
      await editAndSave('   ');
      expect(sent).toEqual([{ alias: '' }]);
      expect(screen.queryByTestId('phone-alias-input')).toBeNull();
      await editAndSave('  Kitchen ');
      expect(sent[1]).toEqual({ alias: 'Kitchen' });
      expect(calls.filter((c) => path(c) === '/api/devices').length).toBeGreaterThanOrEqual(3);
      expect(calls.find((c) => c.method === 'PATCH')!.url).toContain('/api/devices/a');
    });

    it('Escape closes the editor without a request; opening clears an earlier error', async () => {
      const { calls } = await openPage({ status: online, sync: {}, devices: [phone('a')], patch: () => json({}, 500) });
      await editAndSave('x');
      expect(screen.getByTestId('phone-error')).toBeTruthy();
      const patches = calls.filter((c) => c.method === 'PATCH').length;
      fireEvent.keyDown(screen.getByTestId('phone-alias-input'), { key: 'Escape' });
      expect(screen.queryByTestId('phone-alias-input')).toBeNull();
      await click(within(cardOf('Phone a')).getByRole('button', { name: 'Add display name' }));
      expect(screen.queryByTestId('phone-error')).toBeNull();
      expect(calls.filter((c) => c.method === 'PATCH').length).toBe(patches);
    });

    it('clear sends null; a failure shows the save text', async () => {
      const sent: unknown[] = [];
      await openPage({
        status: online,
        sync: {},
        devices: [phone('a', { deviceAlias: 'Kitchen' })],
        patch: (body) => (sent.push(body), json({}, 500)),
      });
      await click(screen.getByRole('button', { name: 'Clear display name' }));
      expect(sent).toEqual([{ alias: null }]);
      expect(screen.getByTestId('phone-error').textContent).toBe('Could not save display name.');
    });
  });

  it('auto-allow sends the opposite value and refreshes the list', async () => {
    const sent: unknown[] = [];
    const { calls } = await openPage({ status: online, sync: {}, devices: [phone('a', { alwaysAllow: true })], patch: (b) => (sent.push(b), json({}, 500)) });
    const lists = calls.filter((c) => path(c) === '/api/devices').length;
    await click(screen.getByRole('button', { name: 'Turn off auto-allow' }));
    expect(sent).toEqual([{ alwaysAllow: false }]);
    expect(calls.filter((c) => path(c) === '/api/devices').length).toBe(lists + 1);
  });

  it.each([
    ['auto-allow', { patch: () => json({ error: 'device is busy' }, 409) }, 'Turn off auto-allow', 'Changing auto-allow for Phone a failed: device is busy'],
    ['forget', { remove: () => json({ error: 'device is busy' }, 409) }, 'Forget device', 'Forgetting Phone a failed: device is busy'],
  ])('a refused %s is said on the phone, naming the action and the phone, with the server reason', async (_what, answers, button, said) => {
    await openPage({ status: online, sync: {}, devices: [phone('a', { alwaysAllow: true })], ...answers });
    vi.mocked(nativeConfirm).mockResolvedValueOnce(true);
    await click(screen.getByRole('button', { name: button }));
    expect(screen.getByTestId('phone-error').textContent).toBe(said);
  });

  describe('one phone action at a time', () => {
    /** A request the test answers when it likes. */
    const held = () => {
      let answer: (res: Response) => void = () => {};
      const promise = new Promise<Response>((resolve) => (answer = resolve));
      return { promise, answer: (res: Response) => act(async () => (answer(res), await flush(30))) };
    };
    const cardA = () => document.querySelector<HTMLElement>('[data-phone-id="a"]')!;
    const cardB = () => document.querySelector<HTMLElement>('[data-phone-id="b"]')!;
    // Every action button of a card (the first phone's unless named): each says whether it is usable.
    const actionStates = (card: () => HTMLElement = cardA) =>
      within(card())
        .getAllByRole('button')
        .filter((b) => b.textContent !== 'Cancel')
        .map((b) => b.getAttribute('aria-disabled'));
    // One phone's action holds that phone only.
    const onlyAHeld = () => {
      expect(actionStates().every((d) => d === 'true')).toBe(true);
      expect(actionStates(cardB).every((d) => d === 'false')).toBe(true);
    };
    const enter = async () => {
      await act(async () => {
        fireEvent.keyDown(screen.getByTestId('phone-alias-input'), { key: 'Enter' });
        await flush(30);
      });
    };
    const openEditor = async () => {
      await click(within(cardA()).getByRole('button', { name: 'Edit display name' }));
      fireEvent.change(screen.getByTestId('phone-alias-input'), { target: { value: 'Den' } });
    };

    it.each([
      ['a double click on auto-allow', async () => {}, () => click(within(cardA()).getByRole('button', { name: /auto-allow$/ }))],
      ['a double Enter in the name field', openEditor, enter],
    ])('%s sends one PATCH while the first is unanswered; the next one starts from the phone as it now is', async (_what, setup, press) => {
      const answers = [held(), held()];
      const sent: unknown[] = [];
      const server: Server = {
        status: online,
        sync: {},
        devices: [phone('a', { alwaysAllow: true, deviceAlias: 'Kitchen' }), phone('b')],
        patch: (body) => (sent.push(body), answers[sent.length - 1]!.promise),
      };
      await openPage(server);
      await setup();
      await press();
      await press();
      expect(sent).toHaveLength(1);
      onlyAHeld();

      server.devices = [phone('a', { alwaysAllow: false, deviceAlias: 'Den' }), phone('b')];
      await answers[0]!.answer(json({ ok: true }));
      expect(actionStates().every((d) => d === 'false')).toBe(true);
      expect(screen.queryByTestId('phone-error')).toBeNull();
      if (sent[0] && 'alwaysAllow' in (sent[0] as object)) {
        await press();
        expect(sent).toEqual([{ alwaysAllow: false }, { alwaysAllow: true }]);
      } else {
        expect(sent).toEqual([{ alias: 'Den' }]);
        expect(within(cardA()).getByTestId('phone-name').textContent).toBe('Den');
      }
    });

    it.each([
      ['Escape', () => fireEvent.keyDown(screen.getByTestId('phone-alias-input'), { key: 'Escape' })],
      ['Cancel', () => click(within(cardA()).getByRole('button', { name: 'Cancel' }))],
    ])('%s while a new name is being saved keeps it in its field, shown as saving, until the answer', async (_how, leave) => {
      const answer = held();
      const server: Server = { status: online, sync: {}, devices: [phone('a', { deviceAlias: 'Kitchen' }), phone('b')], patch: () => answer.promise };
      await openPage(server);
      await openEditor();
      await enter();
      await leave();
      const input = screen.getByTestId('phone-alias-input') as HTMLInputElement;
      expect(input.value).toBe('Den');
      expect(input.readOnly).toBe(true);
      expect(within(cardA()).getByRole('status').textContent).toBe('Saving…');
      expect(within(cardA()).queryByTestId('phone-name')).toBeNull();

      server.devices = [phone('a', { deviceAlias: 'Den' }), phone('b')];
      await answer.answer(json({ ok: true }));
      expect(within(cardA()).getByTestId('phone-name').textContent).toBe('Den');
    });

    const timeLimit = 'The server did not answer within 30 s';
    const actions = [
      ['auto-allow', 'PATCH', async () => {}, () => click(within(cardA()).getByRole('button', { name: 'Turn off auto-allow' })), 'Changing auto-allow for Kitchen failed: HTTP 500', `Changing auto-allow for Kitchen failed: ${timeLimit}`],
      ['saving the name', 'PATCH', openEditor, enter, 'Could not save display name.', 'Could not save display name.'],
      ['clearing the name', 'PATCH', async () => {}, () => click(within(cardA()).getByRole('button', { name: 'Clear display name' })), 'Could not save display name.', 'Could not save display name.'],
      ['forget', 'DELETE', async () => {}, () => click(within(cardA()).getByRole('button', { name: 'Forget device' })), 'Forgetting Kitchen failed: HTTP 500', `Forgetting Kitchen failed: ${timeLimit}`],
    ] as const;
    const answers = [
      ['a 500 with an empty body', 'refused'],
      ['no answer until the time limit', 'silent'],
    ] as const;

    it.each(actions.flatMap(([what, method, setup, press, refusedText, silentText]) =>
      answers.map(([how, kind]) => [`${what}: ${how}`, method, setup, press, kind, kind === 'refused' ? refusedText : silentText] as const),
    ))('%s is said on that card, and the buttons come back', async (_what, method, setup, press, kind, text) => {
      vi.mocked(nativeConfirm).mockResolvedValue(true);
      const pending = held();
      const answer = (req: RecordedFetch) => (kind === 'refused' ? pending.promise : neverAnswers(req));
      const { calls } = await openPage({
        status: online,
        sync: {},
        devices: [phone('a', { alwaysAllow: true, deviceAlias: 'Kitchen' }), phone('b')],
        patch: (_body, req) => answer(req),
        remove: answer,
      });
      const sent = () => calls.filter((c) => c.method === method).length;
      await setup();
      await press();
      await press();
      expect(sent()).toBe(1);
      onlyAHeld();

      if (kind === 'refused') await pending.answer(new Response('', { status: 500 }));
      else await act(async () => vi.advanceTimersByTimeAsync(30_000));
      expect(within(cardA()).getByTestId('phone-error').textContent).toBe(text);
      expect(screen.getAllByTestId('phone-error')).toHaveLength(1);
      expect([...actionStates(), ...actionStates(cardB)].every((d) => d === 'false')).toBe(true);
      await press();
      expect(sent()).toBe(2);
    });
    // The action outlives the page: a later visit finds it running, and its answer is applied and said there.
    const leaveAndReturn = async () => {
      cleanup();
      render(<DevicesPage />);
      await act(async () => flush(30));
    };
    // The job each action is told under when its view is gone.
    const jobs: Record<(typeof actions)[number][0], string> = {
      'auto-allow': 'Changing auto-allow for Kitchen',
      'saving the name': 'Renaming Kitchen',
      'clearing the name': 'Clearing the name of Kitchen',
      forget: 'Forgetting Kitchen',
    };
    const left = actions.map(([what, method, setup, press, refused]) => [what, method, setup, press, refused, jobs[what]] as const);

    it.each(left)('%s: on a return while it runs every action is busy and sends nothing; a failure after leaving is said, and shown on the card', async (_what, method, setup, press, text, job) => {
      vi.mocked(nativeConfirm).mockResolvedValue(true);
      const pending = held();
      const { calls } = serve({
        status: online,
        sync: {},
        devices: [phone('a', { alwaysAllow: true, deviceAlias: 'Kitchen' }), phone('b')],
        patch: () => pending.promise,
        remove: () => pending.promise,
      });
      await act(async () => {
        await useDevicesStore.getState().fetchDevices();
      });
      await leaveWhileItRuns({
        mount: async () => {
          render(<DevicesPage />);
          await act(async () => flush(30));
        },
        start: async () => {
          await setup();
          await press();
        },
        again: async () => {
          onlyAHeld();
          for (const button of within(cardA()).getAllByRole('button')) await click(button);
          expect(screen.queryByTestId('phone-alias-input')).toBeNull();
          expect(vi.mocked(nativeConfirm).mock.calls.length).toBe(method === 'DELETE' ? 1 : 0);
        },
        sent: () => calls.filter((c) => c.method === 'PATCH' || c.method === 'DELETE').length,
        end: () => pending.answer(new Response('', { status: 500 })),
        job,
        said: text,
        shown: async () => {
          expect(within(cardA()).getByTestId('phone-error').textContent).toBe(text);
          expect([...actionStates(), ...actionStates(cardB)].every((d) => d === 'false')).toBe(true);
          await setup();
          await press();
          expect(calls.filter((c) => c.method === method)).toHaveLength(2);
        },
      });
    });

    it('two phones side by side: one phone held does not hold or silence the other, whose failure shows on its own card', async () => {
      vi.mocked(nativeConfirm).mockResolvedValue(true);
      const forgetA = held();
      const { calls } = await openPage({
        status: online,
        sync: {},
        devices: [phone('a', { alwaysAllow: true, deviceAlias: 'Kitchen' }), phone('b', { alwaysAllow: true })],
        patch: () => json({ error: 'device is busy' }, 409),
        remove: () => forgetA.promise,
      });
      await click(within(cardA()).getByRole('button', { name: 'Forget device' }));
      onlyAHeld();
      await click(within(cardB()).getByRole('button', { name: 'Turn off auto-allow' }));
      expect(calls.filter((c) => c.method === 'PATCH').map((c) => c.url)).toEqual([expect.stringContaining('/api/devices/b')]);
      expect(within(cardB()).getByTestId('phone-error').textContent).toBe('Changing auto-allow for Phone b failed: device is busy');
      expect(within(cardA()).queryByTestId('phone-error')).toBeNull();
      onlyAHeld();
      await forgetA.answer(new Response('', { status: 500 }));
      expect(within(cardA()).getByTestId('phone-error').textContent).toBe('Forgetting Kitchen failed: HTTP 500');
      expect(within(cardB()).getByTestId('phone-error').textContent).toBe('Changing auto-allow for Phone b failed: device is busy');
    });

    it.each([
      ['another phone\'s editor opens', async () => click(within(cardB()).getByRole('button', { name: 'Add display name' }))],
      ['the page is left and opened again', async () => {
        cleanup();
        render(<DevicesPage />);
        await act(async () => flush(30));
      }],
    ])('a name being saved when %s is shown, as saving, until the answer', async (_when, away) => {
      const pending = held();
      const server: Server = { status: online, sync: {}, devices: [phone('a', { deviceAlias: 'Kitchen' }), phone('b')], patch: () => pending.promise };
      await openPage(server);
      await openEditor();
      await enter();
      await away();
      expect(within(cardA()).queryByTestId('phone-alias-input')).toBeNull();
      expect(within(cardA()).getByTestId('phone-name').textContent).toBe('Den');
      expect(within(cardA()).getByTestId('phone-name-saving').textContent).toBe('Saving…');
      server.devices = [phone('a', { deviceAlias: 'Den' }), phone('b')];
      await pending.answer(json({ ok: true }));
      expect(within(cardA()).getByTestId('phone-name').textContent).toBe('Den');
      expect(within(cardA()).queryByTestId('phone-name-saving')).toBeNull();
    });

    it('a name saved after leaving is in the list on return, and nothing is said', async () => {
      mountNoticeFrame();
      const pending = held();
      const server: Server = { status: online, sync: {}, devices: [phone('a', { deviceAlias: 'Kitchen' })], patch: () => pending.promise };
      await openPage(server);
      await openEditor();
      await enter();
      cleanup();
      server.devices = [phone('a', { deviceAlias: 'Den' })];
      await pending.answer(json({ ok: true }));
      await leaveAndReturn();
      expect(within(cardA()).getByTestId('phone-name').textContent).toBe('Den');
      expect(screen.queryByTestId('phone-error')).toBeNull();
      expect(frameNotices()).toEqual([]);
    });
  });

  describe('forget', () => {
    it.each([
      [5, 'Forget this device? 5 synced files stay in your library'],
      [0, 'Forget this device? This phone will be removed'],
    ])('with %d uploads asks with the right text; Cancel sends nothing, OK deletes', async (uploads, start) => {
      const { calls } = await openPage({ status: online, sync: {}, devices: [phone('a', { totalUploads: uploads })] });
      vi.mocked(nativeConfirm).mockResolvedValueOnce(false);
      await click(screen.getByRole('button', { name: 'Forget device' }));
      expect(vi.mocked(nativeConfirm).mock.calls[0]![0]).toMatch(new RegExp(`^${start.replace('?', '\\?')}`));
      expect(calls.filter((c) => c.method === 'DELETE')).toHaveLength(0);
      vi.mocked(nativeConfirm).mockResolvedValueOnce(true);
      await click(screen.getByRole('button', { name: 'Forget device' }));
      expect(calls.filter((c) => c.method === 'DELETE').map(path)).toEqual(['/api/devices/a']);
    });

    it('a box that cannot be shown sends nothing and says so', async () => {
      const { calls } = await openPage({ status: online, sync: {}, devices: [phone('a')] });
      vi.mocked(nativeConfirm).mockRejectedValueOnce('no dialog');
      await click(screen.getByRole('button', { name: 'Forget device' }));
      expect(nativeErrorMessage).toHaveBeenCalledWith('no dialog');
      expect(calls.filter((c) => c.method === 'DELETE')).toHaveLength(0);
    });

    it('an id cannot reach another path', async () => {
      const { calls } = await openPage({ status: online, sync: {}, devices: [phone('../pair/approve')] });
      vi.mocked(nativeConfirm).mockResolvedValueOnce(true);
      await click(screen.getByRole('button', { name: 'Forget device' }));
      expect(calls.find((c) => c.method === 'DELETE')!.url).toMatch(/\/api\/devices\/..%2Fpair%2Fapprove$/);
    });
  });

  it('the how-to opens with its bold parts', async () => {
    await openPage({ status: online, sync: {}, devices: [] });
    await click(screen.getByTestId('how-to-toggle'));
    const steps = screen.getByTestId('how-to-steps');
    expect(steps.querySelectorAll('li')).toHaveLength(5);
    expect(steps.querySelector('li strong')!.textContent).toBe('same Wi-Fi network');
    expect(steps.textContent).toContain('tap "Find my computer on Wi-Fi".');
  });

  it('polls the status every 30 s and the sync status every 8 s, and stops on unmount', async () => {
    const { calls } = await openPage({ status: online, sync: {}, devices: [] });
    const count = (p: string) => calls.filter((c) => path(c) === p).length;
    const [s0, y0] = [count('/api/status'), count('/api/sync/status')];
    await act(async () => vi.advanceTimersByTimeAsync(24_000));
    expect([count('/api/status') - s0, count('/api/sync/status') - y0]).toEqual([0, 3]);
    await act(async () => vi.advanceTimersByTimeAsync(6_000));
    expect(count('/api/status') - s0).toBe(1);
    cleanup();
    const after = calls.length;
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(calls.filter((c) => ['/api/status', '/api/sync/status'].includes(path(c))).length).toBe(
      calls.slice(0, after).filter((c) => ['/api/status', '/api/sync/status'].includes(path(c))).length,
    );
  });

  describe('a phone list that could not be read is never shown as no phones', () => {
    const paired = [phone('a', { deviceName: 'Pixel 8' }), phone('b', { deviceName: 'iPad' })];
    const refused = () => new Response('{"error":"database is locked"}', { status: 500 });

    it.each([
      ['refused', refused, 'database is locked'],
      ['never answered', neverAnswers, 'The server did not answer'],
    ] as const)('%s: says so with Try again, which shows the two phones once the server answers', async (_what, answer, reason) => {
      const server: Server = { status: online, sync: {}, devices: paired, devicesAnswer: answer };
      serve(server);
      render(<DevicesPage />);
      await act(async () => {
        void useDevicesStore.getState().fetchDevices();
        await vi.advanceTimersByTimeAsync(10_000);
      });
      expect(screen.queryByTestId('phones-empty')).toBeNull();
      expect(screen.queryByText('No phones connected yet.')).toBeNull();
      const alert = screen.getByTestId('phones-load-error');
      expect(alert.textContent).toContain('Could not load the phone list');
      expect(alert.textContent).toContain(reason);

      server.devicesAnswer = undefined;
      await click(within(alert).getByRole('button', { name: 'Try again' }));
      expect(screen.getAllByTestId('phone-card')).toHaveLength(2);
      expect(screen.queryByTestId('phones-load-error')).toBeNull();
    });

    it('a refused reload keeps the phones shown and says the list may be old', async () => {
      const server: Server = { status: online, sync: {}, devices: paired };
      await openPage(server);
      server.devicesAnswer = refused;
      await act(async () => {
        await useDevicesStore.getState().fetchDevices({ force: true });
      });
      expect(screen.getAllByTestId('phone-card')).toHaveLength(2);
      expect(screen.getByTestId('phones-load-error').textContent).toContain('Could not refresh the phone list');
    });
  });
});
