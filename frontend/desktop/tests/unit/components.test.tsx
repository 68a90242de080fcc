import '../../src/i18n';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toBackendStatus, toServerIdentity } from '../../src/api/backendStatus';
import { initApiToken, resetApiClientForTests } from '../../src/api/client';
import { resetServerEventsForTests } from '../../src/api/events';
import { resetSharedActionsForTests, runShared, SHARED_WORK } from '../../src/api/sharedAction';
import { FileDetailsPanel, fileDetailRows, formatDetailValue, toFileDetails } from '../../src/features/fileDetails/FileDetailsPanel';
import { tipPosition } from '../../src/components/HoverTip';
import { TierBadge } from '../../src/components/TierBadge';
import { InlineConfirm } from '../../src/components/InlineConfirm';
import { installPageFocus } from '../../src/components/pageFocus';
import {
  TierPromotionCard,
  isPromoDismissed,
  promoBranch,
  promoDismissKey,
  promoPlatform,
} from '../../src/components/TierPromotionCard';
import { cityNamesReady, isChineseLanguage, translatedCityName } from '../../src/components/cityNames';
import { isHeic, mediaKind } from '../../src/components/media';
import { readPreviewSwitch, resetPreviewSwitchesForTests, tryNativeHeicPreview, tryNativeMediaPreview } from '../../src/components/nativePreview';
import { capabilitiesForTier, toTierAnswer } from '../../src/components/tier';
import { deferred, flush, frameNotices, installShell, json, leaveWhileItRuns, mountNoticeFrame, removeShell, stubFetch } from './helpers';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  resetSharedActionsForTests();
  localStorage.clear();
  removeShell();
  resetApiClientForTests();
  resetServerEventsForTests();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const tier = (o: Record<string, unknown>) => toTierAnswer(o);

describe('promotion card branch', () => {
  it.each([
    ['runtime missing', { t3: { enabled: true } }, 1],
    ['runtime missing wins over everything', { t2: { available: false }, t3: { enabled: true, modelDownloaded: true } }, 1],
    ['model not loaded', { t2: { available: true }, t3: { enabled: true, ollamaInstalled: true, modelDownloaded: true } }, 2],
    ['model not downloaded', { t2: { available: true }, t3: { enabled: true, ollamaInstalled: true } }, 3],
    ['no standard models', { t2: { available: false }, t3: { enabled: false } }, 4],
    ['nothing at all', {}, 4],
    ['try advanced', { t2: { available: true }, t3: { enabled: false } }, 5],
    ['all set', { t2: { available: true }, t3: { enabled: true, ollamaInstalled: true, modelDownloaded: true, modelLoaded: true } }, null],
    ['advanced but no standard models still offers them', { t2: { available: false }, t3: { enabled: true, ollamaInstalled: true, modelDownloaded: true, modelLoaded: true } }, 4],
  ])('%s', (_name, answer, branch) => {
    expect(promoBranch(tier(answer))).toBe(branch);
  });

  const now = 1_750_000_000_000;
  const hours = (h: number) => h * 3_600_000;
  it.each<[string | null, boolean]>([
    [null, false],
    [String(now - hours(719)), true],
    [String(now - hours(720)), false],
    [String(now), true],
    ['abc', false],
    ['0', false],
    ['-5', false],
    ['', false],
    ['1e400', false],
    [' 1750000000000 ', true],
  ])('stored %s: dismissed %s', (stored, dismissed) => {
    if (stored !== null) localStorage.setItem('tier.promo.4.dismissed', stored);
    expect(isPromoDismissed(4, now)).toBe(dismissed);
  });

  it.each([
    ['darwin', 'darwin'],
    ['linux', 'linux'],
    ['win32', 'windows'],
    ['windows', 'windows'],
    ['Windows', 'windows'],
    ['Linux', 'linux'],
    ['freebsd', 'linux'],
  ])('platform %s -> %s', (given, plat) => {
    expect(promoPlatform(given)).toBe(plat);
  });

  it.each([
    ['linux', 'linux'],
    ['macos', 'darwin'],
    ['windows', 'windows'],
  ] as const)('without a platform from the server, a %s host gives %s', (host, plat) => {
    expect(promoPlatform(undefined, () => host)).toBe(plat);
  });

  const renderCard = (answer: Record<string, unknown>, platform?: string) =>
    render(
      <MemoryRouter>
        <TierPromotionCard data={tier(answer)} platform={platform} />
      </MemoryRouter>,
    );

  it.each([
    ['no promotion applies', { t2: { available: true }, t3: { enabled: true, ollamaInstalled: true, modelDownloaded: true, modelLoaded: true } }],
    ['its card was dismissed', { t2: { available: false } }],
  ])('a load failure while the card is hidden because %s is said app-wide, not swallowed by the card', async (_why, answer) => {
    localStorage.setItem(promoDismissKey(4), String(Date.now()));
    mountNoticeFrame();
    renderCard(answer);
    expect(screen.queryByTestId('tier-promo-error')).toBeNull();
    await act(async () => {
      await runShared(SHARED_WORK.advancedModelLoad, '[test]', async () => {
        throw new Error('API error 500: {"error":"out of memory"}');
      });
    });
    expect(frameNotices().map((n) => [n.text, n.failed])).toEqual([['Loading the advanced model failed: out of memory', true]]);
  });

  it('"Not now" stores the dismissal and hides the card', () => {
    renderCard({ t2: { available: true } });
    const card = screen.getByTestId('tier-promotion-card');
    expect(card.getAttribute('data-branch')).toBe('5');
    expect(card.getAttribute('data-size')).toBe('small');
    fireEvent.click(screen.getByText('Not now'));
    expect(screen.queryByTestId('tier-promotion-card')).toBeNull();
    expect(Number(localStorage.getItem('tier.promo.5.dismissed'))).toBeGreaterThan(0);
  });

  it('the runtime branch renders the bold platform and the Windows hint', () => {
    renderCard({ t3: { enabled: true } }, 'win32');
    expect(screen.getByTestId('tier-promotion-card').querySelector('strong')?.textContent).toContain('Windows');
    expect(screen.getByTestId('ollama-install-hint').textContent).toBe(' — run OllamaSetup.exe, then return here');
  });

  it('the runtime link asks first and opens the download page only on OK', async () => {
    const answers = [false, true];
    const { invoke } = installShell({ 'host:dialog:message': () => answers.shift(), open_url: () => null });
    // A platform the app does not name reads as Linux, as everywhere else.
    renderCard({ t3: { enabled: true } }, 'freebsd');
    expect(screen.getByTestId('ollama-install-hint').textContent).toBe(' — run the install script, then return here');
    const link = screen.getByText('Download Ollama from ollama.com');
    fireEvent.click(link);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(1));
    await act(() => flush(20));
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['host:dialog:message']);
    expect(invoke.mock.calls[0]![1]).toMatchObject({ title: 'Open Ollama download page?', okLabel: 'Open download page', kind: 'warning' });
    fireEvent.click(link);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(3));
    expect(invoke.mock.calls.at(-1)).toEqual(['open_url', { url: 'https://ollama.com/download' }]);
  });

  it('a runtime download page the desktop cannot open is said', async () => {
    const { invoke } = installShell({
      'host:dialog:message': () => true,
      open_url: () => Promise.reject('Failed to open URL: The desktop could not open the target (No application is registered as handling this file)'),
    });
    renderCard({ t3: { enabled: true } });
    fireEvent.click(screen.getByText('Download Ollama from ollama.com'));
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(3));
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['host:dialog:message', 'open_url', 'host:dialog:message']);
    expect(invoke.mock.calls[2]![1]).toMatchObject({
      message: 'Could not open the Ollama download page. Please try again.\n\nFailed to open URL: The desktop could not open the target (No application is registered as handling this file)',
      kind: 'error',
    });
  });

  it('Load now posts to the model loader', async () => {
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    const { calls } = stubFetch(() => json({ ok: true }));
    renderCard({ t2: { available: true }, t3: { enabled: true, ollamaInstalled: true, modelDownloaded: true } });
    fireEvent.click(screen.getByText('Load now →'));
    await act(() => flush());
    expect(calls.map((c) => [c.method, new URL(c.url).pathname])).toEqual([['POST', '/api/advanced-model/load']]);
  });
  it('three clicks on Load now while the first load runs send one load; the button is busy meanwhile', async () => {
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    const answer = deferred<Response>();
    const { calls } = stubFetch(() => answer.promise);
    renderCard({ t2: { available: true }, t3: { enabled: true, ollamaInstalled: true, modelDownloaded: true } });
    const button = screen.getByText('Load now →').closest('button')!;
    for (let i = 0; i < 3; i++) {
      fireEvent.click(button);
      await act(() => flush());
    }
    expect(calls).toHaveLength(1);
    expect(button.disabled).toBe(true);
    answer.resolve(new Response('{"error":"out of memory"}', { status: 500 }));
    await vi.waitFor(() => expect(screen.getByTestId('tier-promo-error').textContent).toBe('Load failed: out of memory'));
    expect(button.disabled).toBe(false);
  });
  // The load and the download outlive the card: a later card finds them running, and a late failure is said and shown.
  it.each([
    ['Load now →', { t3: { enabled: true, ollamaInstalled: true, modelDownloaded: true } }, 'Loading the advanced model', 'Loading the advanced model failed: out of memory', 'Load failed: out of memory'],
    [
      'Download now →',
      { t3: { enabled: true, ollamaInstalled: true } },
      'Downloading the advanced model',
      'Downloading the advanced model failed: out of memory',
      'Download failed: out of memory — check your internet connection and try again.',
    ],
  ])('%s: a later card while it runs is busy and sends no second; a failure after leaving is said and shown', async (label, t, job, said, shown) => {
    installShell({ get_api_token: () => 'tok', 'host:dialog:message': () => true });
    await initApiToken();
    const answer = deferred<Response>();
    const { calls } = stubFetch(() => answer.promise);
    const card = { t2: { available: true }, ...t };
    const button = () => screen.getByText(label).closest('button')!;
    await leaveWhileItRuns({
      mount: () => renderCard(card),
      start: async () => {
        fireEvent.click(screen.getByText(label));
        await act(() => flush());
      },
      again: async () => {
        expect(button().disabled).toBe(true);
        fireEvent.click(button());
        await act(() => flush());
      },
      sent: () => calls.length,
      end: () => answer.resolve(new Response('{"error":"out of memory"}', { status: 500 })),
      job,
      said,
      shown: () => {
        expect(screen.getByTestId('tier-promo-error').textContent).toBe(shown);
        expect(button().disabled).toBe(false);
      },
    });
  });
  it.each([
    ['Load now →', { t3: { enabled: true, ollamaInstalled: true, modelDownloaded: true } }, 409, 'the model is not downloaded', 'Load failed: the model is not downloaded'],
    ['Download now →', { t3: { enabled: true, ollamaInstalled: true } }, 500, 'disk full', 'Download failed: disk full — check your internet connection and try again.'],
  ])('%s shows a refused request', async (button, t, status, text, shown) => {
    installShell({ get_api_token: () => 'tok', 'host:dialog:message': () => true });
    await initApiToken();
    stubFetch(() => new Response(text, { status }));
    renderCard({ t2: { available: true }, ...t });
    expect(screen.queryByTestId('tier-promo-error')).toBeNull();
    fireEvent.click(screen.getByText(button));
    await vi.waitFor(() => expect(screen.getByTestId('tier-promo-error').textContent).toBe(shown));
  });
});

describe('tier answer and badge', () => {
  it.each<[unknown, string]>([
    [null, 'basic'],
    ['advanced', 'basic'],
    [{ tier: 'ultra' }, 'basic'],
    [{ tier: ['advanced'] }, 'basic'],
    [{ tier: 'standard', t2: 'yes', t3: [] }, 'standard'],
  ])('hostile answer %j', (raw, t) => {
    const a = toTierAnswer(raw);
    expect(a.tier).toBe(t);
    expect(a.t2.available).toBe(false);
    expect(a.t3.enabled).toBe(false);
  });

  it('standard without capabilities: implied list and the advanced button', () => {
    render(
      <MemoryRouter>
        <TierBadge tier="standard" />
      </MemoryRouter>,
    );
    const pill = screen.getByText('Standard AI');
    expect(pill.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(pill);
    const bullets = [...screen.getByTestId('tier-badge-panel').querySelectorAll('[data-bullet]')].map(
      (li) => `${li.getAttribute('data-bullet')}=${li.getAttribute('data-active')}`,
    );
    expect(bullets).toEqual([
      'photoSearch=true',
      'peopleClustering=true',
      'smartCollections=true',
      'ocrSearch=false',
      'aiCaptions=false',
      'aiChat=false',
    ]);
    expect(screen.getByLabelText('Enriched smart collections (active)')).toBeTruthy();
    expect(screen.getByLabelText('AI chat (inactive)')).toBeTruthy();
    expect(screen.getByText('Set up Advanced AI →')).toBeTruthy();
    expect(screen.queryByTestId('tier-badge-sparkle')).toBeNull();
  });

  it('advanced has the sparkle and no button', () => {
    render(
      <MemoryRouter>
        <TierBadge tier="advanced" capabilities={{ ...capabilitiesForTier('advanced'), ocrSearch: true }} />
      </MemoryRouter>,
    );
    expect(screen.getByTestId('tier-badge-sparkle')).toBeTruthy();
    fireEvent.click(screen.getByText('Advanced AI'));
    expect(screen.getByLabelText('OCR text search (active)')).toBeTruthy();
    expect(screen.queryByText(/→/)).toBeNull();
  });
});

describe('media kind', () => {
  it.each([
    [{ mimeType: 'VIDEO/MP4', filename: 'a.jpg' }, 'video', false],
    [{ mimeType: 'audio/mpeg', filename: 'x' }, 'audio', false],
    [{ mimeType: 'image/heic', filename: 'x' }, 'image', true],
    [{ mimeType: 'IMAGE/HEIF', filename: 'x' }, 'image', true],
    [{ mimeType: null, filename: 'clip.MOV' }, 'video', false],
    [{ mimeType: 'application/octet-stream', filename: 'IMG.HEIC' }, 'image', true],
    [{ mimeType: '', filename: 'song.opus' }, 'other', false],
    [{ mimeType: undefined, filename: 'noext' }, 'other', false],
    [{ mimeType: null, filename: null }, 'other', false],
    [{ mimeType: 'text/plain', filename: 'voice.m4a' }, 'audio', false],
    [{ filename: 'pic.heif.txt' }, 'other', false],
  ])('%j', (file, kind, heic) => {
    expect(mediaKind(file)).toBe(kind);
    expect(isHeic(file)).toBe(heic);
  });
});

describe('native previews', () => {
  const setPlatform = (p: string) => vi.spyOn(navigator, 'platform', 'get').mockReturnValue(p);

  it('on Windows both answer unsupported-platform without a log line or a shell call', async () => {
    setPlatform('Win32');
    const { invoke } = installShell({});
    expect(await tryNativeHeicPreview({ id: 1, mimeType: 'image/heic', filename: 'a.heic' })).toEqual({ shown: false, reason: 'unsupported-platform' });
    expect(await tryNativeMediaPreview({ id: 1, mimeType: 'video/mp4', filename: 'a.mp4' })).toEqual({ shown: false, reason: 'unsupported-platform' });
    expect(invoke).not.toHaveBeenCalled();
    expect(console.info).not.toHaveBeenCalled();
    expect(console.warn).not.toHaveBeenCalled();
  });

  it('on a Mac with the switch off: not-heic, not-media, then disabled with a log line', async () => {
    setPlatform('MacIntel');
    resetPreviewSwitchesForTests();
    expect(await tryNativeHeicPreview({ id: 2, mimeType: 'image/png', filename: 'a.png' })).toEqual({ shown: false, reason: 'not-heic' });
    expect(await tryNativeMediaPreview({ id: 2, mimeType: 'image/png', filename: 'a.png' })).toEqual({ shown: false, reason: 'not-media' });
    expect(await tryNativeHeicPreview({ id: 3, mimeType: 'image/heic', filename: 'a.heic' })).toEqual({ shown: false, reason: 'disabled' });
    expect(console.info).toHaveBeenCalledWith('[HEIC_PREVIEW] native disabled platform=macos fileId=3');
    expect(await tryNativeMediaPreview({ id: 4, mimeType: 'audio/mp4', filename: 'a.m4a' })).toEqual({ shown: false, reason: 'disabled' });
    expect(console.info).toHaveBeenCalledWith('[MEDIA_PREVIEW_NATIVE] disabled platform=macos kind=audio fileId=4');
  });

  it.each([
    ['1', true, false],
    ['0', false, false],
    ['', false, false],
    [undefined, false, false],
    ['true', false, true],
    ['1 ', false, true],
  ])('switch %j -> on %s', (value, on, warns) => {
    resetPreviewSwitchesForTests();
    expect(readPreviewSwitch('TOVRIN_HEIC_NATIVE_PREVIEW_MACOS', value)).toBe(on);
    expect((console.warn as unknown as { mock: { calls: unknown[] } }).mock.calls.length > 0).toBe(warns);
    resetPreviewSwitchesForTests();
  });
});

describe('city names', () => {
  const table = {
    Taipei: { 'zh-TW': '臺北', 'zh-CN': '台北' },
    Hong: { zh: '香港' },
    Oslo: { 'zh-CN': 'Oslo' },
    Lyon: { 'zh-Hant': '里昂' },
    Empty: { 'zh-TW': '', zh: '空' },
  };
  it.each([
    ['Taipei, Taiwan', 'zh-TW', '臺北'],
    ['Taipei', 'zh-CN', '台北'],
    [' Hong , HK', 'zh-TW', '香港'],
    ['Hong', 'zh-CN', '香港'],
    ['Lyon', 'zh-TW', '里昂'],
    ['Lyon', 'zh-CN', undefined],
    ['Oslo', 'zh-CN', undefined],
    ['Empty', 'zh-TW', '空'],
    ['Taipei', 'en', undefined],
    ['Taipei', 'zh-HK', undefined],
    ['Nowhere', 'zh-CN', undefined],
    ['constructor', 'zh-CN', undefined],
    ['__proto__', 'zh-TW', undefined],
  ])('%s in %s', (name, lang, text) => {
    expect(translatedCityName(name, table, lang)).toBe(text);
  });

  it('no table, no name', () => {
    expect(translatedCityName('Taipei', null, 'zh-TW')).toBeUndefined();
    expect(translatedCityName(undefined, table, 'zh-TW')).toBeUndefined();
  });

  it.each([
    ['zh-CN', true],
    ['zh-TW', true],
    ['zh-HK', true],
    ['zh', false],
    ['en', false],
  ])('%s is Chinese: %s', (lang, yes) => {
    expect(isChineseLanguage(lang)).toBe(yes);
  });

  it.each<[unknown, boolean]>([
    [{ ready: true }, true],
    [{ ready: false, installed: true }, false],
    [{ installed: true }, true],
    [{ ready: 'true' }, false],
    [[], false],
    [null, false],
  ])('ready answer %j -> %s', async (body, ready) => {
    installShell({ get_api_token: () => 'tok' });
    const { calls } = stubFetch(() => json(body));
    expect(await cityNamesReady('zh-TW')).toBe(ready);
    expect(new URL(calls[0]!.url).search).toBe('?lang=zh-TW');
  });
});

describe('file details', () => {
  const when = (ms: number) => `T${ms}`;
  const fmt = (key: string, value: unknown, embedded = false) => formatDetailValue(key, value, { embedded, dateTime: when });
  it.each<[string, unknown, boolean, string]>([
    ['filename', 'a.jpg', false, 'a.jpg'],
    ['filename', '', false, '—'],
    ['cameraModel', null, false, '—'],
    ['missingAt', undefined, false, '—'],
    ['takenAt', 1_700_000_000, false, 'T1700000000000'],
    ['attributedAt', 1, false, 'T1000'],
    ['updatedAt', 2, false, 'T2000'],
    ['modifiedAtMs', 1_700_000_000_123, false, 'T1700000000123'],
    ['takenAt', '2024-01-01', false, '2024-01-01'],
    ['takenAt', 1e300, false, '1e+300'],
    ['sizeBytes', 0, false, '0 B'],
    ['sizeBytes', 1023, false, '1023 B'],
    ['sizeBytes', 1024, false, '1.0 KB'],
    ['sizeBytes', 1536, false, '1.5 KB'],
    ['sizeBytes', 1024 * 1024, false, '1.0 MB'],
    ['sizeBytes', 5.25 * 1024 ** 3, false, '5.25 GB'],
    ['sizeBytes', '12', false, '12'],
    ['latitude', 59.91, false, '59.91'],
    ['flags', { a: 1, b: [true] }, false, '{\n  "a": 1,\n  "b": [\n    true\n  ]\n}'],
    ['list', [1, 2], false, '[\n  1,\n  2\n]'],
    ['isAnimated', false, false, 'false'],
    ['takenAt', 1_700_000_000, true, '1700000000'],
    ['sizeBytes', 2048, true, '2048'],
    ['ImageWidth', 4032, true, '4032'],
    ['Empty', '', true, '—'],
  ])('%s = %j (embedded %s)', (key, value, embedded, text) => {
    expect(fmt(key, value, embedded)).toBe(text);
  });

  it.each<[unknown, Partial<ReturnType<typeof toFileDetails>>]>([
    [null, { file: {}, syncAttributions: [], sourceAssets: [], metadataReadStatus: 'available', metadataError: '', embeddedMetadata: {} }],
    [{ file: [], syncAttributions: 'x', sourceAssets: [1, null, { a: 1 }], metadataReadStatus: 'bogus' }, { file: {}, syncAttributions: [], sourceAssets: [{ a: 1 }], metadataReadStatus: 'available' }],
    [{ metadataReadStatus: 'failed', metadataError: 42, embeddedMetadata: [1] }, { metadataReadStatus: 'failed', metadataError: '', embeddedMetadata: {} }],
  ])('hostile answer %#', (raw, expected) => {
    expect(toFileDetails(raw)).toMatchObject(expected);
  });

  it.each([
    [
      'make and model, then the position',
      { filename: 'a.jpg', cameraMake: 'Canon', cameraModel: 'EOS R6', latitude: 59.91, longitude: 10.75 },
      [
        ['filename', 'a.jpg'],
        ['profile.metadata.camera', 'Canon EOS R6'],
        ['profile.metadata.location', '59.91, 10.75'],
      ],
    ],
    [
      'a pair in reverse order and split by another field stays one row where it starts',
      { longitude: 10.75, filename: 'a.jpg', latitude: 59.91, cameraModel: 'X100' },
      [
        ['profile.metadata.location', '59.91, 10.75'],
        ['filename', 'a.jpg'],
        ['profile.metadata.camera', 'X100'],
      ],
    ],
    ['neither half known', { cameraMake: null, cameraModel: '' }, [['profile.metadata.camera', '—']]],
  ])('one row per joined pair: %s', (_name, file, rows) => {
    const got = fileDetailRows(file, (key, value) => formatDetailValue(key, value, { dateTime: String }), 'image');
    expect(got.map((r) => [r.key, r.value])).toEqual(rows);
    expect(new Set(got.map((r) => r.label)).size).toBe(got.length);
  });

  it('closed sends nothing; each opening sends one request', async () => {
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    const { calls } = stubFetch(() =>
      json({
        file: { filename: 'a.png', sortDate: 5, sortDateSource: 'import', weird: 'x' },
        syncAttributions: [{ deviceId: 'p1', attributedAt: 5 }],
        sourceAssets: [],
        metadataReadStatus: 'unavailable',
        embeddedMetadata: {},
      }),
    );
    render(<FileDetailsPanel fileId={7} kind="image" />);
    await act(() => flush());
    expect(calls).toHaveLength(0);
    const toggle = screen.getByTestId('file-details-toggle');
    expect(toggle.textContent).toBe('Show details');
    fireEvent.click(toggle);
    expect(screen.getByRole('status').textContent).toBe('Loading photo details…');
    await act(() => flush());
    const panel = screen.getByTestId('file-details-panel');
    expect(panel.getAttribute('aria-label')).toBe('Photo details');
    expect(panel.textContent).toContain('File name');
    expect(panel.textContent).toContain('weird');
    expect(panel.textContent).toContain('(Import date fallback)');
    expect(panel.textContent).not.toContain('sortDateSource');
    expect(panel.textContent).toContain('Sync attribution times');
    expect(panel.textContent).not.toContain('Source asset records');
    expect(panel.textContent).toContain('The original file is not available.');
    expect(panel.textContent).not.toContain('No embedded metadata was found.');
    fireEvent.click(screen.getByText('Hide details'));
    fireEvent.click(screen.getByText('Show details'));
    await act(() => flush());
    expect(calls.map((c) => new URL(c.url).pathname)).toEqual(['/api/files/7/metadata', '/api/files/7/metadata']);
  });

  it('in a Chinese window the sort date names its source in full-width brackets', async () => {
    const i18n = (await import('../../src/i18n')).default;
    await i18n.changeLanguage('zh-CN');
    try {
      installShell({ get_api_token: () => 'tok' });
      await initApiToken();
      stubFetch(() => json({ file: { filename: 'a.png', sortDate: Date.UTC(2026, 7, 14), sortDateSource: 'import' }, embeddedMetadata: {} }));
      render(<FileDetailsPanel fileId={7} kind="image" />);
      fireEvent.click(screen.getByTestId('file-details-toggle'));
      await act(() => flush());
      const text = screen.getByTestId('file-details-panel').textContent!;
      expect(text).toContain('（以导入日期代替）');
      expect(text).not.toMatch(/[(),]/);
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it.each([
    ['image', true],
    ['video', true],
    ['audio', false],
  ] as const)('a file of kind %s lists the date shot, the camera and the size in pixels: %s', async (kind, shown) => {
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    stubFetch(() =>
      json({
        file: { filename: 'a', takenAt: 5, cameraMake: 'Zoom', cameraModel: 'H1', width: 640, height: 480, latitude: 1, longitude: 2 },
        embeddedMetadata: {},
      }),
    );
    render(<FileDetailsPanel fileId={7} kind={kind} />);
    fireEvent.click(screen.getByTestId('file-details-toggle'));
    await act(() => flush());
    const text = screen.getByTestId('file-details-body').textContent!;
    for (const part of ['Capture date', 'Camera', 'Zoom H1', 'Width', '640', 'Height', '480']) expect(text.includes(part)).toBe(shown);
    expect(text).toContain('File name');
    expect(text).toContain('GPS location');
  });

  it('shows a field it has no label for by its own name, even one named like a built-in', async () => {
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    stubFetch(() => json({ file: { filename: 'a.png', constructor: 'c', toString: 't' }, embeddedMetadata: {} }));
    render(<FileDetailsPanel fileId={7} kind="image" />);
    fireEvent.click(screen.getByTestId('file-details-toggle'));
    await act(() => flush());
    const text = screen.getByTestId('file-details-panel').textContent;
    expect(text).toContain('File name');
    expect(text).toContain('constructor');
    expect(text).toContain('toString');
    expect(text).not.toContain('native code');
  });

  it('shows the server text of a failure', async () => {
    installShell({ get_api_token: () => 'tok' });
    stubFetch(() => new Response('no file 9', { status: 404 }));
    render(<FileDetailsPanel fileId={9} kind="image" />);
    fireEvent.click(screen.getByTestId('file-details-toggle'));
    await act(() => flush(20));
    expect(screen.getByRole('alert').textContent).toBe('Could not load photo details: no file 9');
  });
});

describe('tip position', () => {
  const vp = { width: 1000, height: 800 };
  const tip = { width: 200, height: 50 };
  it.each([
    ['centred above', { left: 400, top: 300, width: 100, height: 20 }, { left: 350, top: 242 }],
    ['kept off the left edge', { left: 0, top: 300, width: 20, height: 20 }, { left: 12, top: 242 }],
    ['kept off the right edge', { left: 980, top: 300, width: 20, height: 20 }, { left: 788, top: 242 }],
    ['below when no room above', { left: 400, top: 40, width: 100, height: 20 }, { left: 350, top: 68 }],
    ['never below the window', { left: 400, top: 20, width: 100, height: 790 }, { left: 350, top: 738 }],
  ])('%s', (_name, anchor, pos) => {
    expect(tipPosition(anchor, tip, vp)).toEqual(pos);
  });

  it('a tip wider than the window stays at the margin; never above 12 px', () => {
    expect(tipPosition({ left: 10, top: 10, width: 10, height: 10 }, { width: 2000, height: 900 }, vp)).toEqual({ left: 12, top: 12 });
  });
});

describe('backend status answer', () => {
  it.each<[unknown, Partial<ReturnType<typeof toBackendStatus>>]>([
    [null, { alive: false, pid: null, state: '', cause: null, port: null, instanceId: '', occupant: null }],
    [{ alive: 'true', pid: -1, port: 70000, occupant: { pid: '5', name: 'x' } }, { alive: false, pid: null, port: null, occupant: null }],
    [{ port: 0, pid: 1.5, attempts: -3 }, { port: null, pid: null, attempts: 0 }],
    [{ occupant: { pid: 7 } }, { occupant: { name: '', pid: 7 } }],
    [{ occupant: { pid: 7, name: 'n'.repeat(5000) } }, { occupant: { name: `${'n'.repeat(199)}…`, pid: 7 } }],
    [{ state: 'recovering', cause: 'exited', instanceId: 'abc', port: 7826 }, { state: 'recovering', cause: 'exited', instanceId: 'abc', port: 7826 }],
  ])('%#', (raw, expected) => {
    expect(toBackendStatus(raw)).toMatchObject(expected);
  });

  it.each<[unknown, { instanceId: string; pid: number }]>([
    [{ instanceId: 'a', pid: 3 }, { instanceId: 'a', pid: 3 }],
    [{ instanceId: 5, pid: '3' }, { instanceId: '', pid: 0 }],
    ['x', { instanceId: '', pid: 0 }],
  ])('identity %j', (raw, expected) => {
    expect(toServerIdentity(raw)).toEqual(expected);
  });
});

describe('useTier', () => {
  it('loads on mount, refreshes on tier:changed, keeps the last answer on failure', async () => {
    const { renderHook } = await import('@testing-library/react');
    const { useTier } = await import('../../src/components/tier');
    const { dispatchServerEvent } = await import('../../src/api/events');
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    const answers: (() => Response | Promise<Response>)[] = [
      () => json({ tier: 'standard', t2: { available: true } }),
      () => new Response('down', { status: 500 }),
    ];
    stubFetch((req) => {
      if (new URL(req.url).pathname === '/api/ws-ticket') return Promise.reject(new TypeError('no socket here'));
      return answers.shift()!();
    });
    const hook = renderHook(() => useTier());
    expect(hook.result.current).toMatchObject({ tier: 'basic', isLoading: true, isRefreshing: false, data: null });
    await act(() => flush(20));
    expect(hook.result.current).toMatchObject({ tier: 'standard', isLoading: false, isRefreshing: false });
    act(() => dispatchServerEvent('tier:changed', null));
    expect(hook.result.current.isRefreshing).toBe(true);
    await act(() => flush(20));
    expect(hook.result.current).toMatchObject({ tier: 'standard', isRefreshing: false });
    expect(console.warn).toHaveBeenCalledWith('[useTier] /api/tier fetch failed:', 'API error 500: down');
  });

  it('drops the answer of a superseded request', async () => {
    const { renderHook } = await import('@testing-library/react');
    const { useTier } = await import('../../src/components/tier');
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    let releaseFirst!: () => void;
    const first = new Promise<Response>((r) => (releaseFirst = () => r(json({ tier: 'advanced' }))));
    const answers = [() => first, () => json({ tier: 'standard' })];
    stubFetch((req) => (new URL(req.url).pathname === '/api/ws-ticket' ? Promise.reject(new TypeError('x')) : answers.shift()!()));
    const hook = renderHook(() => useTier());
    await act(() => hook.result.current.refetch());
    expect(hook.result.current.tier).toBe('standard');
    releaseFirst();
    await act(() => flush(20));
    expect(hook.result.current.tier).toBe('standard');
  });
});

describe('HoverTip and notices', () => {
  it('opens on pointer enter, also over a disabled button, and closes on leave', async () => {
    const { HoverTip } = await import('../../src/components/HoverTip');
    render(
      <HoverTip text="Needs the model" disabledCapture>
        <button disabled>Go</button>
      </HoverTip>,
    );
    const tip = screen.getByRole('tooltip', { hidden: true });
    expect(tip.getAttribute('aria-hidden')).toBe('true');
    fireEvent.pointerEnter(screen.getByTestId('hovertip-disabled-capture'));
    expect(tip.getAttribute('aria-hidden')).toBe('false');
    expect(tip.parentElement).toBe(document.body);
    fireEvent.pointerLeave(screen.getByTestId('hovertip-disabled-capture').parentElement!);
    expect(tip.getAttribute('aria-hidden')).toBe('true');
  });

  it.each([
    ['zh-TW', { ready: false }, true],
    ['zh-CN', { ready: true }, false],
    ['en', { ready: false }, false],
  ])('city-names notice in %s with %j: shown %s', async (lang, answer, shown) => {
    const i18n = (await import('../../src/i18n')).default;
    const { CityNamesNotice } = await import('../../src/components/CityNamesNotice');
    await i18n.changeLanguage(lang);
    installShell({ get_api_token: () => 'tok' });
    const { calls } = stubFetch(() => json(answer));
    render(
      <MemoryRouter>
        <CityNamesNotice />
      </MemoryRouter>,
    );
    await act(() => flush(20));
    expect(screen.queryByTestId('city-names-notice') !== null).toBe(shown);
    expect(calls.length).toBe(lang === 'en' ? 0 : 1);
    await i18n.changeLanguage('en');
  });

  it('VideoThumbMark is decoration only', async () => {
    const { VideoThumbMark } = await import('../../src/components/VideoThumbMark');
    render(<VideoThumbMark />);
    const mark = screen.getByTestId('video-thumb-mark');
    expect(mark.getAttribute('aria-hidden')).toBe('true');
    expect(mark.className).toContain('pointer-events-none');
  });
});

describe('InlineConfirm', () => {
  function Asker({ busy = false }: { busy?: boolean }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Remove
        </button>
        {open && <InlineConfirm title="Remove Trips?" message="Nothing is deleted." confirm="Remove it" cancel="Cancel" destructive busy={busy} onConfirm={() => {}} onCancel={() => setOpen(false)} />}
      </>
    );
  }

  it('opens on its safe answer and gives the focus back to the control that asked', async () => {
    // jsdom lays nothing out: every element counts as shown.
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList);
    const uninstall = installPageFocus();
    render(<Asker />);
    const asker = screen.getByRole('button', { name: 'Remove' });
    asker.focus();
    fireEvent.click(asker);
    expect(screen.getByRole('alertdialog', { name: 'Remove Trips?' })).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Cancel');
    expect(screen.getByRole('button', { name: 'Remove it' }).getAttribute('data-destructive')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await act(() => flush(20));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.activeElement).toBe(asker);
    uninstall();
  });

  it('takes neither answer while the one given is carried out', () => {
    render(<Asker busy />);
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(['Remove it', 'Cancel'].map((name) => (screen.getByRole('button', { name }) as HTMLButtonElement).disabled)).toEqual([true, true]);
  });
});
