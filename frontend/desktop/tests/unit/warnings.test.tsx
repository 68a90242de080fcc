import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import i18n from '../../src/i18n';
import { DiscoveryWarningCard } from '../../src/features/warnings/DiscoveryWarningCard';
import { firewallActions } from '../../src/features/warnings/firewall';
import { phoneAddress } from '../../src/features/warnings/ConnectPhoneQrDialog';
import { downloadPercent, OnboardingChecklist, toDownloadProgress } from '../../src/features/warnings/OnboardingChecklist';
import { initApiToken } from '../../src/api/client';
import { freshServerClient, installShell, removeShell, restoreTestEnv, settle, stubFetch } from './helpers';
import { useDismissedDiscovery } from '../../src/features/warnings/useDismissedDiscovery';
import { dispatchServerEvent } from '../../src/api/events';
import { toDevice } from '../../src/api/records';
import { resetDevicesStoreForTests, useDevicesStore, type DevicesState } from '../../src/stores/devicesStore';
import {
  applyFolderEvent,
  applyFolderStatus,
  DISMISSED_DISCOVERY_KEY,
  discoveryTextKey,
  fixText,
  KNOWN_DISCOVERY_CODES,
  ouiOf,
  pruneDismissed,
  pruneFolders,
  readDismissedCodes,
  severityStyle,
  toDiscoveryWarning,
  toDiscoveryWarnings,
  toSourceHealthWarning,
  toWatcherRegistrationWarning,
  type DiscoveryWarning,
  type FolderWarningTrack,
  type SourceHealthWarning,
} from '../../src/features/warnings/warnings';

vi.mock('../../src/components/confirmModelDownload', () => ({ confirmModelDownload: async () => true }));

const warn = (code: string, details: Record<string, unknown> = {}, severity = 'warning') =>
  toDiscoveryWarning({ code, severity, details })!;

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('reading warnings from the server', () => {
  it.each([
    ['null', null, null],
    ['a list', [], null],
    ['no code', { severity: 'warning' }, null],
    ['a numeric code', { code: 7 }, null],
    ['details not an object', { code: 'PUBLIC_NETWORK', details: 'eth0' }, { code: 'PUBLIC_NETWORK', details: { adapters: [], reason: [] } }],
    ['adapters with junk', { code: 'VIRTUAL_ADAPTER_INTERFERENCE', details: { adapters: ['vEthernet', 5, null, ''] } }, { details: { adapters: ['vEthernet'] } }],
    ['a huge interface name', { code: 'PUBLIC_NETWORK', details: { interface: 'x'.repeat(5000) } }, { details: { interface: 'x'.repeat(256) } }],
    ['control characters', { code: 'PUBLIC_NETWORK', details: { interface: 'Wi\nFi' } }, { details: { interface: 'Wi Fi' } }],
    ['a missing severity', { code: 'MDNS_OFFLINE' }, { severity: '' }],
  ])('%s', (_what, raw, expected) => {
    const w = toDiscoveryWarning(raw);
    if (expected === null) expect(w).toBeNull();
    else expect(w).toMatchObject(expected);
  });

  it('a list that is not a list, or holds junk, gives only the good entries', () => {
    expect(toDiscoveryWarnings('x')).toEqual([]);
    expect(toDiscoveryWarnings([null, { code: 'MDNS_OFFLINE' }, 3]).map((w) => w.code)).toEqual(['MDNS_OFFLINE']);
    expect(toDiscoveryWarnings(Array.from({ length: 3 }, () => ({ code: 'A', details: { adapters: Array(100).fill('n') } })))[0]!.details.adapters).toHaveLength(32);
  });

  it.each([
    [{ folderPath: '/a', hasRegistrationFailures: 'yes' }, { folderPath: '/a', hasRegistrationFailures: false, hasEnumerationFailures: false }],
    [{ folderPath: '' }, null],
    [{ hasRegistrationFailures: true }, null],
    ['/a', null],
  ])('watcher warning %o', (raw, expected) => {
    expect(toWatcherRegistrationWarning(raw)).toEqual(expected);
  });

  it.each([
    [{ folderPath: 'D:\\Photos', health: 'unreachable' }, { folderPath: 'D:\\Photos', health: 'unreachable', label: 'D:\\Photos' }],
    [{ folderPath: '/m', health: 5, label: 'Disk' }, { folderPath: '/m', health: '', label: 'Disk' }],
    [[], null],
  ])('source health %o', (raw, expected) => {
    expect(toSourceHealthWarning(raw)).toEqual(expected);
  });
});

describe('discovery cards', () => {
  it.each([
    ['blocking', 'blocking'],
    ['warning', 'warning'],
    ['info', 'info'],
    ['critical', 'neutral'],
    ['', 'neutral'],
  ])('severity %s is styled %s', (severity, style) => {
    expect(severityStyle(severity)).toBe(style);
  });

  it.each([
    ['PUBLIC_NETWORK with its interface', warn('PUBLIC_NETWORK', { interface: 'Wi-Fi 2' }), 'win32', 'Set-NetConnectionProfile -InterfaceAlias "Wi-Fi 2" -NetworkCategory Private'],
    ['PUBLIC_NETWORK without interface', warn('PUBLIC_NETWORK'), 'win32', ''],
    ['PUBLIC_NETWORK whose name would break the quotes', warn('PUBLIC_NETWORK', { interface: 'x"; Remove-Item C:\\ -Recurse; "' }), 'win32', ''],
    ['PUBLIC_NETWORK with a sub-expression', warn('PUBLIC_NETWORK', { interface: '$(calc)' }), 'win32', ''],
    ['two adapters on win32', warn('VIRTUAL_ADAPTER_INTERFERENCE', { adapters: ['vEthernet (WSL)', 'VMware Network Adapter VMnet8'] }), 'win32',
      'Disable-NetAdapter -Name "vEthernet (WSL)" -Confirm:$false\nDisable-NetAdapter -Name "VMware Network Adapter VMnet8" -Confirm:$false'],
    ['adapters on darwin', warn('VIRTUAL_ADAPTER_INTERFERENCE', { adapters: ['a'] }), 'darwin', ''],
    ['an adapter with a backtick is left out', warn('VIRTUAL_ADAPTER_INTERFERENCE', { adapters: ['ok', 'bad`n'] }), 'win32', 'Disable-NetAdapter -Name "ok" -Confirm:$false'],
    ['MDNS_OFFLINE', warn('MDNS_OFFLINE'), 'win32', ''],
    ['an unknown code', warn('SOMETHING_NEW'), 'win32', ''],
    // No Windows command on Linux, whether the server says so or only the web view does.
    ['PUBLIC_NETWORK on linux', warn('PUBLIC_NETWORK', { interface: 'wlp2s0' }), 'linux', ''],
    ['PUBLIC_NETWORK, platform unknown, on a Linux web view', warn('PUBLIC_NETWORK', { interface: 'wlp2s0' }), null, ''],
    ['FIREWALL_RULE_MISSING on linux', warn('FIREWALL_RULE_MISSING'), 'linux', ''],
    ['FIREWALL_RULE_MISSING, platform unknown', warn('FIREWALL_RULE_MISSING'), '', ''],
    ['adapters, platform unknown', warn('VIRTUAL_ADAPTER_INTERFERENCE', { adapters: ['a'] }), null, ''],
  ])('fix text: %s', (_what, w, platform, text) => {
    expect(fixText(w, platform)).toBe(text);
  });

  it('the firewall fix is three rules', () => {
    expect(fixText(warn('FIREWALL_RULE_MISSING'), 'win32').split('\n')).toHaveLength(3);
  });

  it('a Windows web view without a server platform gets the Windows commands', () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Win32');
    expect(fixText(warn('FIREWALL_RULE_MISSING'), null).split('\n')).toHaveLength(3);
  });

  it.each([
    [['gateway OUI 00:1A:2B looks commercial'], '00:1A:2B'],
    [['no maker here', 'OUI AA'], 'unknown'],
    [[], 'unknown'],
  ])('oui of %o', (reasons, oui) => {
    expect(ouiOf(reasons)).toBe(oui);
  });

  it('every known code has its title and text in three languages', async () => {
    for (const lng of ['en', 'zh-CN', 'zh-TW']) {
      for (const code of KNOWN_DISCOVERY_CODES) {
        const w = warn(code, { adapters: ['a', 'b'] });
        expect(i18n.exists(`devices:discovery.${code}.title`, { lng }), `${lng} ${code}`).toBe(true);
        expect(i18n.exists(`devices:${discoveryTextKey(w)}`, { lng, count: 2 }), `${lng} ${code}`).toBe(true);
      }
    }
  });

  it.each([
    [1, 'Detected 1 virtual adapter (vEthernet).'],
    [2, 'Detected 2 virtual adapters (vEthernet, VMnet8).'],
  ])('VIRTUAL_ADAPTER_INTERFERENCE text with %i adapters', (n, start) => {
    const w = warn('VIRTUAL_ADAPTER_INTERFERENCE', { adapters: ['vEthernet', 'VMnet8'].slice(0, n) });
    render(<DiscoveryWarningCard warning={w} platform="win32" />);
    expect(screen.getByText((t) => t.startsWith(start))).toBeTruthy();
    expect(screen.getByTestId('discovery-fix-command').textContent!.split('\n')).toHaveLength(n);
  });

  it('CLIENT_ISOLATION without ssid names the gateway maker; PUBLIC_NETWORK shows both steps then the command', () => {
    render(
      <>
        <DiscoveryWarningCard warning={warn('CLIENT_ISOLATION', { reason: ['gateway OUI 3C:84:6A commercial'] })} />
        <DiscoveryWarningCard warning={warn('PUBLIC_NETWORK', { interface: 'Wi-Fi' })} platform="win32" />
      </>,
    );
    expect(screen.getByText((t) => t.startsWith('Your Wi-Fi gateway (3C:84:6A)'))).toBeTruthy();
    const card = screen.getByTestId('discovery-warning-PUBLIC_NETWORK');
    const text = card.textContent!;
    expect(text.indexOf('Open Settings')).toBeLessThan(text.indexOf('Or open PowerShell'));
    expect(text.indexOf('Or open PowerShell')).toBeLessThan(text.indexOf('Set-NetConnectionProfile -InterfaceAlias "Wi-Fi"'));
  });

  it('on Linux the cards name no Windows tool; the firewall card keeps re-check and auto-fix', async () => {
    const firewall = { recheck: vi.fn(async () => {}), repair: vi.fn(async () => {}) };
    render(
      <>
        <DiscoveryWarningCard warning={warn('PUBLIC_NETWORK', { interface: 'wlp2s0' })} platform="linux" />
        <DiscoveryWarningCard warning={warn('FIREWALL_RULE_MISSING')} platform="linux" firewall={firewall} />
        <DiscoveryWarningCard warning={warn('VIRTUAL_ADAPTER_INTERFERENCE', { adapters: ['docker0'] })} platform="linux" />
      </>,
    );
    for (const lng of ['en', 'zh-CN', 'zh-TW']) {
      await act(async () => {
        await i18n.changeLanguage(lng);
      });
      const text = document.body.textContent!;
      expect(text, lng).not.toMatch(/Windows|PowerShell|netsh|Set-Net|New-NetFirewallRule|Disable-NetAdapter/);
    }
    await act(async () => {
      await i18n.changeLanguage('en');
    });
    expect(screen.queryByTestId('discovery-fix-command')).toBeNull();
    expect(screen.getByTestId('discovery-warning-FIREWALL_RULE_MISSING').textContent).toContain('The firewall rule for Tovrin Sync AI is missing or disabled.');
    expect(screen.getByTestId('discovery-warning-PUBLIC_NETWORK').textContent).toContain('Your Wi-Fi network is set to "Public"');
    act(() => screen.getByText('Re-check').click());
    await act(async () => {});
    expect(firewall.recheck).toHaveBeenCalledTimes(1);
  });

  it('a refused re-check or auto-fix is said on the card naming what failed, in the window\'s language, one request per press, and a success clears it', async () => {
    freshServerClient();
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let answer = () => new Response('', { status: 500 });
    const { calls } = stubFetch(() => answer());
    const reload = vi.fn();
    render(<DiscoveryWarningCard warning={warn('FIREWALL_RULE_MISSING')} platform="linux" firewall={firewallActions(reload)} />);
    act(() => {
      screen.getByText('Re-check').click();
      screen.getByText('Re-check').click();
    });
    await settle();
    expect(calls).toHaveLength(1);
    expect(screen.getByTestId('discovery-action-error').textContent).toBe('Could not check the firewall rule again: HTTP 500');
    expect((screen.getByText('Re-check') as HTMLButtonElement).disabled).toBe(false);
    answer = () => new Response('{"error":"firewall tool missing"}', { status: 503 });
    act(() => screen.getByText('Retry auto-fix').click());
    await settle();
    expect(screen.getByTestId('discovery-action-error').textContent).toBe('Could not repair the firewall rule: firewall tool missing');
    // The line is made when drawn: a language switch says it again in the new language.
    await act(async () => {
      await i18n.changeLanguage('zh-CN');
    });
    expect(screen.getByTestId('discovery-action-error').textContent).toBe('无法修复防火墙规则：firewall tool missing');
    await act(async () => {
      await i18n.changeLanguage('en');
    });
    answer = () => new Response('{}', { status: 200 });
    act(() => screen.getByText('Re-check').click());
    await settle();
    expect(screen.queryByTestId('discovery-action-error')).toBeNull();
    expect(reload).toHaveBeenCalledTimes(1);
    removeShell();
    restoreTestEnv();
  });

  it('an unknown severity gets the neutral style', () => {
    render(<DiscoveryWarningCard warning={warn('MDNS_OFFLINE', {}, 'catastrophic')} />);
    expect(screen.getByTestId('discovery-warning-MDNS_OFFLINE').dataset.severity).toBe('neutral');
  });
});

describe('stored dismissals', () => {
  it.each([
    [null, []],
    ['not json', []],
    ['{"a":1}', []],
    ['["FIREWALL_RULE_MISSING", 5, null, ""]', ['FIREWALL_RULE_MISSING']],
    [JSON.stringify(['x'.repeat(300)]), []],
  ])('stored %j reads as %j', (stored, codes) => {
    if (stored !== null) localStorage.setItem(DISMISSED_DISCOVERY_KEY, stored);
    expect([...readDismissedCodes()]).toEqual(codes);
  });

  it('pruning drops codes the server stopped reporting and keeps the same set otherwise', () => {
    const set = new Set(['FIREWALL_RULE_MISSING', 'PUBLIC_NETWORK']);
    expect(pruneDismissed(set, [warn('FIREWALL_RULE_MISSING'), warn('PUBLIC_NETWORK')])).toBe(set);
    expect([...pruneDismissed(set, [warn('FIREWALL_RULE_MISSING')])]).toEqual(['FIREWALL_RULE_MISSING']);
    const empty = new Set<string>();
    expect(pruneDismissed(empty, [])).toBe(empty);
  });

  function Probe({ received }: { received: DiscoveryWarning[] | null }) {
    const { dismissed, dismiss } = useDismissedDiscovery(received);
    return (
      <button data-testid="probe" onClick={() => dismiss('PUBLIC_NETWORK')}>
        {[...dismissed].join(',')}
      </button>
    );
  }

  it('nothing is pruned before the first server list; a list without the code prunes storage', () => {
    localStorage.setItem(DISMISSED_DISCOVERY_KEY, '["FIREWALL_RULE_MISSING"]');
    const { rerender } = render(<Probe received={null} />);
    expect(screen.getByTestId('probe').textContent).toBe('FIREWALL_RULE_MISSING');
    rerender(<Probe received={[warn('FIREWALL_RULE_MISSING')]} />);
    expect(localStorage.getItem(DISMISSED_DISCOVERY_KEY)).toBe('["FIREWALL_RULE_MISSING"]');
    rerender(<Probe received={[warn('FIREWALL_RULE_MISSING'), warn('PUBLIC_NETWORK')]} />);
    act(() => screen.getByTestId('probe').click());
    expect(JSON.parse(localStorage.getItem(DISMISSED_DISCOVERY_KEY)!)).toEqual(['FIREWALL_RULE_MISSING', 'PUBLIC_NETWORK']);
    rerender(<Probe received={[warn('PUBLIC_NETWORK')]} />);
    expect(JSON.parse(localStorage.getItem(DISMISSED_DISCOVERY_KEY)!)).toEqual(['PUBLIC_NETWORK']);
  });

  it('a failed write is ignored', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    render(<Probe received={null} />);
    act(() => screen.getByTestId('probe').click());
    expect(screen.getByTestId('probe').textContent).toBe('PUBLIC_NETWORK');
  });
});

describe('folder warnings kept current', () => {
  const sh = (folderPath: string, health = 'unreachable') => toSourceHealthWarning({ folderPath, health })!;
  const empty = (): FolderWarningTrack<SourceHealthWarning> => ({ list: [], lastEvent: new Map() });

  it('an "available" event removes the card and a status read already under way does not bring it back', () => {
    let track = applyFolderStatus(empty(), [sh('/a'), sh('/b')], 100);
    track = applyFolderEvent(track, sh('/a', 'available'), false, 150);
    expect(track.list.map((w) => w.folderPath)).toEqual(['/b']);
    const stale = applyFolderStatus(track, [sh('/a'), sh('/b')], 120); // started before the event
    expect(stale.list.map((w) => w.folderPath)).toEqual(['/b']);
    const fresh = applyFolderStatus(track, [sh('/a'), sh('/b')], 200); // started after it
    expect(fresh.list.map((w) => w.folderPath)).toEqual(['/a', '/b']);
  });

  it('events replace a folder entry; the server list comes first, kept event entries after', () => {
    let track = applyFolderEvent(empty(), sh('/c', 'degraded'), true, 300);
    track = applyFolderStatus(track, [sh('/a'), sh('/c')], 250);
    expect(track.list.map((w) => `${w.folderPath}:${w.health}`)).toEqual(['/a:unreachable', '/c:degraded']);
  });

  it('dismissed folders are kept only while still warned about', () => {
    const d = new Set(['/a', '/b']);
    expect(pruneFolders(d, [sh('/a'), sh('/b')])).toBe(d);
    expect([...pruneFolders(d, [sh('/b')])]).toEqual(['/b']);
  });
});

describe('checklist and QR helpers', () => {
  it.each([
    [{ status: 'downloading', filename: 'clip.onnx', index: 0, total: 4 }, 25],
    [{ status: 'downloading', filename: 'x', index: 3, total: 4 }, 100],
    [{ index: 9, total: 4 }, 100],
    [{ index: -3, total: 0 }, 0],
    [{ index: 'two', total: 'four' }, 0],
  ])('progress %o is %i %%', (raw, pct) => {
    expect(downloadPercent(toDownloadProgress(raw)!)).toBe(pct);
  });

  it('progress that is not an object is none', () => {
    expect(toDownloadProgress('x')).toBeNull();
  });

  it.each([
    ['192.168.1.20', 7826, 'http://192.168.1.20:7826'],
    [' 10.0.0.5 ', 7830, 'http://10.0.0.5:7830'],
    ['fe80::1', 7826, 'http://[fe80::1]:7826'],
    [null, 7826, null],
    ['', 7826, null],
    ['999.1.1.1', 7826, null],
    ['evil.example/@x', 7826, null],
    ['1.2.3.4:80', 7826, null],
  ])('address for %j', (ip, port, address) => {
    expect(phoneAddress(ip, port)).toBe(address);
  });
});

beforeEach(() => {
  localStorage.clear();
});

describe('the checklist\'s model download', () => {
  afterEach(() => {
    removeShell();
    restoreTestEnv();
  });

  it.each([
    ['a download already running (409) carries on', 409, 'already running', 'Starting download…', null],
    ['a refusal whose text mentions 409 is said', 502, 'mirror answered 409 Conflict', null, 'Download failed: mirror answered 409 Conflict'],
  ])('%s', async (_name, status, body, progress, refusal) => {
    freshServerClient();
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    stubFetch((req) =>
      req.url.includes('/api/ingestion/download-models') ? new Response(body, { status }) : new Response('{"models":[]}', { status: 200 }),
    );
    render(<OnboardingChecklist />);
    await settle();
    act(() => screen.getByRole('button', { name: 'Download Now' }).click());
    await settle();
    expect(screen.queryByTestId('checklist-downloading')?.textContent ?? null).toBe(progress);
    expect(screen.queryByText(/^Download failed/)?.textContent ?? null).toBe(refusal);
  });

  it('while the first models check is out the item says it is checking, not Download Now', async () => {
    freshServerClient();
    let answer!: (r: Response) => void;
    stubFetch((req) => (req.url.includes('/api/ingestion/models-status') ? new Promise<Response>((r) => (answer = r)) : new Response('{}', { status: 200 })));
    render(<OnboardingChecklist />);
    await settle();
    expect(screen.getByTestId('checklist-models-checking').textContent).toBe('Checking the AI models…');
    expect(screen.queryByRole('button', { name: 'Download Now' })).toBeNull();
    answer(new Response('{"allPresent":false}', { status: 200 }));
    await settle();
    expect(screen.queryByTestId('checklist-models-checking')).toBeNull();
    expect(screen.getByRole('button', { name: 'Download Now' })).toBeTruthy();
  });

  it('a models check that fails is said on the item, never offered as a download, and Try again asks again', async () => {
    freshServerClient();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let status: () => Response | Promise<Response> = () => new Response('{"error":"models folder unreadable"}', { status: 503 });
    stubFetch((req) => (req.url.includes('/api/ingestion/models-status') ? status() : new Response('{}', { status: 200 })));
    render(<OnboardingChecklist />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not load: models folder unreadable');
    expect(screen.queryByRole('button', { name: 'Download Now' })).toBeNull();
    expect(screen.getByRole('checkbox', { name: 'AI models ready' })).toHaveProperty('checked', false);

    // While the check asked again is out, the item does not turn into a download offer, and Try again stays.
    let answer!: (r: Response) => void;
    status = () => new Promise<Response>((r) => (answer = r));
    act(() => screen.getByRole('button', { name: 'Try again' }).click());
    await settle();
    expect(screen.queryByRole('button', { name: 'Download Now' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
    answer(new Response('{"allPresent":true}', { status: 200 }));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('checkbox', { name: 'AI models ready' })).toHaveProperty('checked', true);
  });

  // Every text that gives the Standard AI models' size says the models card's figure.
  it.each(['en', 'zh-CN', 'zh-TW'])('%s: the checklist and every other text give the models card\'s download size', (lng) => {
    const size = (key: string) => /(\d+) MB/.exec(i18n.t(key, { lng }))?.[1];
    const card = size('settings:models.tier2.subtitle');
    expect(card).toBeDefined();
    const sizes = Object.fromEntries(
      ['settings:onboarding.modelsBody', 'settings:models.tier2.deleteAll.confirm.body', 'common:tier.upgrade.standardSize', 'common:tier.promo.standard.body'].map((k) => [k, size(k)]),
    );
    expect(sizes).toEqual(Object.fromEntries(Object.keys(sizes).map((k) => [k, card])));
  });
});

describe('the checklist\'s pairing item', () => {
  afterEach(() => {
    resetDevicesStoreForTests();
    restoreTestEnv();
  });

  const phone = toDevice({ id: 'd1', deviceName: 'Pixel 8' });
  it.each<[string, Partial<DevicesState>, { item: boolean; qr: boolean; done: boolean }]>([
    ['the list not read yet', { loaded: false, error: null }, { item: false, qr: false, done: false }],
    ['the list refused', { loaded: false, error: 'HTTP 500' }, { item: false, qr: false, done: false }],
    ['the list read empty', { loaded: true, devices: [] }, { item: true, qr: true, done: false }],
    ['a later read refused after an empty one', { loaded: true, devices: [], error: 'HTTP 500' }, { item: true, qr: true, done: false }],
    ['a phone listed', { loaded: true, devices: [phone] }, { item: true, qr: false, done: true }],
  ])('with %s', async (_what, state, shown) => {
    freshServerClient();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    stubFetch(() => new Response('{"allPresent":false}', { status: 200 }));
    useDevicesStore.setState(state);
    render(<OnboardingChecklist />);
    await settle();
    expect(screen.queryByTestId('checklist-pair') !== null).toBe(shown.item);
    expect(screen.queryByText('Pair a phone') !== null).toBe(shown.item);
    expect(screen.queryByTestId('checklist-show-qr') !== null).toBe(shown.qr);
    if (shown.item) expect(screen.getByRole('checkbox', { name: 'Device paired' })).toHaveProperty('checked', shown.done);
  });

  it('an approval names the phone paired though the list was never read', async () => {
    freshServerClient();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    stubFetch(() => new Response('{"allPresent":false}', { status: 200 }));
    useDevicesStore.setState({ loaded: false, error: 'HTTP 500' });
    render(<OnboardingChecklist />);
    await settle();
    act(() => dispatchServerEvent('device:approved', { id: 'd1', deviceName: 'Pixel 8' }));
    await settle();
    expect(screen.getByRole('checkbox', { name: 'Device paired' })).toHaveProperty('checked', true);
    expect(screen.queryByTestId('checklist-show-qr')).toBeNull();
  });
});
