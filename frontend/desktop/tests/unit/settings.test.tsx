import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, useLocation, useNavigate } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import '../../src/i18n';
import i18n from '../../src/i18n';
import { resetApiClientForTests } from '../../src/api/client';
import { toServerStatus } from '../../src/api/records';
import { markServerReady, resetServerConfigForTests } from '../../src/api/serverConfig';
import { aboutRows, fetchFileTotal } from '../../src/features/settings/about';
import { AboutTab, LicenseDialog } from '../../src/features/settings/AboutTab';
import { AppearanceTab } from '../../src/features/settings/AppearanceTab';
import { confirmAndOpenUrl, hostOf, openExternalLink } from '../../src/features/settings/externalLink';
import { licenseColorClass, licenseTexts, platformOf, softwareGroups } from '../../src/features/settings/software';
import { modelsLoadLink, scrollToWhenPresent, tabFromQuery } from '../../src/features/settings/tabs';
import { LANGUAGE_STORAGE_KEY } from '../../src/i18n/language';
import { SettingsPage } from '../../src/features/settings/SettingsPage';
import { useAppStore } from '../../src/stores/appStore';
// Loaded up front, so that the settings page's lazy tabs only wait for a render.
import '../../src/features/developer/DeveloperToolsTab';
import '../../src/features/indexing/IndexingTab';
import type { IndexingTabProps } from '../../src/features/indexing/IndexingTab';
import '../../src/features/models/ModelsTab';
import { flush, installShell, json, removeShell, settle, stubFetch } from './helpers';
import { clearStandIns, standIn } from './standIns';

vi.mock('../../src/features/models/ModelsTab', async (importOriginal) => {
  const { switchable } = await import('./standIns');
  return switchable(await importOriginal<typeof import('../../src/features/models/ModelsTab')>(), ['ModelsTab']);
});
vi.mock('../../src/features/indexing/IndexingTab', async (importOriginal) => {
  const { switchable } = await import('./standIns');
  return switchable(await importOriginal<typeof import('../../src/features/indexing/IndexingTab')>(), ['IndexingTab']);
});
vi.mock('../../src/features/developer/DeveloperToolsTab', async (importOriginal) => {
  const { switchable } = await import('./standIns');
  return switchable(await importOriginal<typeof import('../../src/features/developer/DeveloperToolsTab')>(), ['DeveloperToolsTab']);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeShell();
  localStorage.clear();
  clearStandIns();
});

describe('tab from the query', () => {
  it.each([
    ['', null],
    ['?tab=storage', 'storage'],
    ['?tab=debug&scrollTo=x', 'debug'],
    ['?tab=Storage', null],
    ['?tab=', null],
    ['?tab=__proto__', null],
    ['?tab=toString', null],
    ['?tab=models%00', null],
    ['?tab=about&tab=storage', 'about'],
  ])('%s gives %s', (search, expected) => {
    expect(tabFromQuery(search)).toBe(expected);
  });

  it('the models link carries the time of the click', () => {
    expect(modelsLoadLink(1234)).toBe('/settings?tab=models&scrollTo=load-model&_t=1234');
  });
});

describe('scrolling to a linked element', () => {
  beforeEach(() => vi.useFakeTimers());

  const target = (top = 100) => {
    const el = document.createElement('h3');
    el.id = 'load-model';
    el.scrollIntoView = vi.fn();
    el.getBoundingClientRect = () => ({ top, bottom: top + 20 }) as DOMRect;
    return el;
  };
  const drawn = async () => {
    await vi.advanceTimersByTimeAsync(0);
  };

  it('scrolls once the element is drawn, however long its view takes, and once only while it stays in view', async () => {
    const stop = scrollToWhenPresent('load-model');
    // a slow machine: the section is drawn long after the link was followed
    await vi.advanceTimersByTimeAsync(30_000);
    const el = target();
    document.body.appendChild(el);
    await drawn();
    expect(el.scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
    document.body.appendChild(document.createElement('p'));
    await drawn();
    expect(el.scrollIntoView).toHaveBeenCalledTimes(1);
    stop();
    el.remove();
  });

  it('brings the element back when what loads above pushes it out of view, until the user scrolls', async () => {
    const stop = scrollToWhenPresent('load-model');
    const el = target();
    document.body.appendChild(el);
    await drawn();
    el.getBoundingClientRect = () => ({ top: 5000, bottom: 5020 }) as DOMRect;
    document.body.prepend(document.createElement('section'));
    await drawn();
    expect(el.scrollIntoView).toHaveBeenCalledTimes(2);

    document.dispatchEvent(new Event('wheel'));
    document.body.prepend(document.createElement('section'));
    await drawn();
    expect(el.scrollIntoView).toHaveBeenCalledTimes(2);
    stop();
    el.remove();
  });

  it('an element already drawn is scrolled at once; after a stop nothing is', async () => {
    const first = target();
    document.body.appendChild(first);
    scrollToWhenPresent('load-model')();
    expect(first.scrollIntoView).toHaveBeenCalledTimes(1);
    first.remove();

    const stop = scrollToWhenPresent('load-model');
    stop();
    const late = target();
    document.body.appendChild(late);
    await drawn();
    expect(late.scrollIntoView).not.toHaveBeenCalled();
    late.remove();
  });
});

describe('SettingsPage', () => {
  let navigateTo: (to: string) => void = () => {};
  function Driver() {
    const navigate = useNavigate();
    navigateTo = navigate;
    return <p data-testid="where">{useLocation().pathname + useLocation().search}</p>;
  }

  // The tabs' code loads on first use; the test goes on once it has.
  const renderAt = async (entry: string) => {
    render(
      <MemoryRouter initialEntries={[entry]}>
        <Driver />
        <SettingsPage />
      </MemoryRouter>,
    );
    await settle();
  };

  const selected = () => screen.getAllByRole('tab').find((b) => b.getAttribute('aria-selected') === 'true')?.textContent;

  beforeEach(() => {
    standIn('IndexingTab', ({ onOpenModels }: IndexingTabProps) => (
      <button type="button" onClick={onOpenModels}>
        indexing content
      </button>
    ));
    standIn('ModelsTab', () => <h3 id="load-model">models content</h3>);
    // The real tabs talk to the server; these tests only switch between them.
    stubFetch(() => json({}));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    resetApiClientForTests();
  });

  it('lists the seven tabs in order, and shows the indexing tab when the query names none', async () => {
    await renderAt('/settings?tab=nope');
    expect(screen.getAllByRole('tab').map((b) => b.textContent)).toEqual([
      'AI Indexing',
      'AI Models',
      'Storage',
      'Connection',
      'Appearance',
      'About',
      'Developer',
    ]);
    expect(selected()).toBe('AI Indexing');
    expect(screen.getByText('indexing content')).toBeTruthy();
  });

  it('a button switches tabs without changing the address; following the same link again selects it again', async () => {
    await renderAt('/settings?tab=connection');
    expect(selected()).toBe('Connection');
    fireEvent.click(screen.getByTestId('settings-tab-about'));
    expect(selected()).toBe('About');
    expect(screen.getByTestId('where').textContent).toBe('/settings?tab=connection');
    await act(async () => navigateTo('/settings?tab=connection'));
    expect(selected()).toBe('Connection');
  });

  it('mounts only the shown tab; an empty tab leaves an empty panel', async () => {
    standIn('DeveloperToolsTab', () => null);
    await renderAt('/settings?tab=debug');
    expect(screen.getByTestId('settings-panel-debug').childElementCount).toBe(0);
    fireEvent.click(screen.getByTestId('settings-tab-appearance'));
    // The tab's code loads on first use.
    expect(await screen.findByTestId('appearance-tab')).toBeTruthy();
    fireEvent.click(screen.getByTestId('settings-tab-about'));
    expect(screen.queryByTestId('appearance-tab')).toBeNull();
  });

  it('the indexing tab opens the models tab at the model heading', async () => {
    vi.useFakeTimers({ now: 5000 });
    const scroll = vi.fn();
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = scroll;
    onTestFinished(() => {
      Element.prototype.scrollIntoView = original;
    });
    await renderAt('/settings');
    fireEvent.click(screen.getByText('indexing content'));
    expect(screen.getByTestId('where').textContent).toBe('/settings?tab=models&scrollTo=load-model&_t=5000');
    expect(selected()).toBe('AI Models');
    await settle();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    expect(scroll).toHaveBeenCalledTimes(1);
  });

  it('uses the small text size for the labels only with the small font size', async () => {
    useAppStore.setState({ fontSize: 'small' });
    await renderAt('/settings');
    expect(screen.getByTestId('settings-tab-storage').className).toContain('text-sm');
    cleanup();
    useAppStore.setState({ fontSize: 'large' });
    await renderAt('/settings');
    expect(screen.getByTestId('settings-tab-storage').className).toContain('text-base');
    useAppStore.setState({ fontSize: 'medium' });
  });
});

describe('Appearance tab', () => {
  beforeEach(() => {
    resetApiClientForTests();
    resetServerConfigForTests();
    markServerReady();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  afterEach(async () => {
    await i18n.changeLanguage('en');
  });

  it('stores a chosen language, and System as such; each choice reaches the server', async () => {
    const { calls } = stubFetch(() => json({}));
    render(<AppearanceTab />);
    const checked = () => screen.getAllByRole('radio').find((r) => r.getAttribute('aria-checked') === 'true')?.textContent;
    expect(checked()).toBe('System Default (English)');

    await act(async () => {
      fireEvent.click(screen.getByTestId('language-zh-CN'));
      await flush(20);
    });
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe('zh-CN');
    expect(i18n.language).toBe('zh-CN');
    expect(checked()).toBe('简体中文');

    await act(async () => {
      fireEvent.click(screen.getByTestId('language-system'));
      await flush(20);
    });
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe('system');
    expect(i18n.language).toBe('en');
    expect(checked()).toMatch(/^System Default/);
    const patches = calls.filter((c) => c.method === 'PATCH').map((c) => JSON.parse(String(c.body)));
    expect(patches).toEqual([{ language: 'zh-CN' }, { language: 'system' }]);
  });

  // An English session where the user chose Chinese and started again: the
  // shell speaks the choice, and System names and applies the session's English.
  it('System default names and applies the session\'s language, not the stored choice', async () => {
    stubFetch(() => json({}));
    Object.defineProperty(window, '__TOVRIN__', {
      value: { invoke: vi.fn(), listen: vi.fn(), language: 'zh-CN', systemLanguage: 'en' },
      configurable: true,
    });
    try {
      localStorage.setItem(LANGUAGE_STORAGE_KEY, 'zh-CN');
      await i18n.changeLanguage();
      expect(i18n.resolvedLanguage).toBe('zh-CN');
      render(<AppearanceTab />);
      expect(screen.getByTestId('language-system').textContent).toBe('系统默认（English）');
      await act(async () => {
        fireEvent.click(screen.getByTestId('language-system'));
        await flush(20);
      });
      expect(i18n.resolvedLanguage).toBe('en');
      expect(document.documentElement.lang).toBe('en');
      expect(screen.getByTestId('language-system').textContent).toBe('System Default (English)');
      expect(screen.getByTestId('language-system').getAttribute('aria-checked')).toBe('true');
    } finally {
      delete (window as { __TOVRIN__?: unknown }).__TOVRIN__;
      localStorage.clear();
    }
  });

  // Nothing chosen in this page's storage, but the shell's config holds a
  // choice and the window started from it: that language is marked.
  it.each([
    ['a choice the shell holds', 'zh-CN', 'en', '简体中文'],
    ['the session\'s own language', 'zh-TW', 'zh-TW', '系統預設（繁體中文）'],
  ])('with nothing stored, Appearance marks what the window shows: %s', async (_n, shell, session, marked) => {
    stubFetch(() => json({}));
    Object.defineProperty(window, '__TOVRIN__', {
      value: { invoke: vi.fn(), listen: vi.fn(), language: shell, systemLanguage: session },
      configurable: true,
    });
    try {
      localStorage.removeItem(LANGUAGE_STORAGE_KEY);
      await i18n.changeLanguage();
      expect(i18n.resolvedLanguage).toBe(shell);
      render(<AppearanceTab />);
      const checked = screen.getAllByRole('radio').filter((r) => r.getAttribute('aria-checked') === 'true');
      expect(checked.map((r) => r.textContent)).toEqual([marked]);
    } finally {
      delete (window as { __TOVRIN__?: unknown }).__TOVRIN__;
      localStorage.clear();
    }
  });

  it('a failed language request changes nothing on the page', async () => {
    stubFetch(() => Promise.reject(new TypeError('offline')));
    render(<AppearanceTab />);
    await act(async () => {
      fireEvent.click(screen.getByTestId('language-zh-TW'));
      await flush(20);
    });
    expect(screen.getByTestId('language-zh-TW').getAttribute('aria-checked')).toBe('true');
  });

  it('colour mode, font size and the badge switch go through the app store', () => {
    stubFetch(() => json({}));
    render(<AppearanceTab />);
    fireEvent.click(screen.getByRole('button', { name: 'Dark' }));
    expect(useAppStore.getState().colorMode).toBe('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Large' }));
    expect(useAppStore.getState().fontSize).toBe('large');
    const before = useAppStore.getState().showSearchReasonBadges;
    fireEvent.click(screen.getByRole('button', { name: 'Toggle AI Chat match badges' }));
    expect(useAppStore.getState().showSearchReasonBadges).toBe(!before);
    useAppStore.setState({ colorMode: 'auto', fontSize: 'medium', showSearchReasonBadges: before });
  });
});

describe('About', () => {
  it.each([
    ['no status yet', null, { version: '—', databaseOk: false, queue: null, platform: null }],
    ['a display version', { displayVersion: '0.7.6 (beta)', version: '0.7.6', db: 'ok' }, { version: '0.7.6 (beta)', databaseOk: true }],
    ['only a version', { version: '1.2.3', db: 'locked' }, { version: 'v1.2.3', databaseOk: false }],
    ['no platform', { hostname: 'box' }, { platform: { platform: '—', hostname: 'box' } }],
    ['junk counts', { ingestion: { queued: 'x', processing: 2 } }, { queue: { queued: 0, processing: 2 } }],
  ])('rows: %s', (_what, raw, expected) => {
    expect(aboutRows(raw === null ? null : toServerStatus(raw))).toMatchObject(expected);
  });

  it.each([
    [{ total: 12 }, 12],
    [{ total: '12' }, null],
    [{ total: -1 }, null],
    [{ total: null }, null],
    [[], null],
    ['12', null],
  ])('file total from %o', async (answer, expected) => {
    resetApiClientForTests();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    stubFetch(() => json(answer));
    expect(await fetchFileTotal()).toBe(expected);
  });

  it.each([
    ['MIT', 'text-status-green'],
    ['MIT + notices', 'text-status-green'],
    ['MPL-2.0', 'text-status-yellow'],
    ['LGPL-3.0+', 'text-status-orange'],
    ['LGPL-2.1-or-later', 'text-text-secondary'],
    ['BSD-3-Clause', 'text-text-secondary'],
  ])('licence %s is coloured %s', (license, cls) => {
    expect(licenseColorClass(license)).toBe(cls);
  });

  it.each([
    ['MacIntel', 'macos'],
    ['Win32', 'windows'],
    ['Linux x86_64', 'linux'],
    ['', 'linux'],
    [undefined, 'linux'],
  ])('platform %s is %s', (reported, expected) => {
    expect(platformOf(reported)).toBe(expected);
  });

  it('an unread status is said with Try again, never as a database error', async () => {
    resetApiClientForTests();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let refuse = true;
    stubFetch((req) => {
      const path = new URL(req.url).pathname;
      if (path === '/api/status') return refuse ? new Response('<html>502</html>', { status: 502 }) : json({ version: '1.2.3', db: 'ok' });
      return json({ total: 3 });
    });
    render(<AboutTab />);
    await settle();
    expect(screen.getByTestId('about-database').textContent).toBe('—');
    expect(screen.getByTestId('about-load-failed').textContent).toContain('Could not load: HTTP 502');
    refuse = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(screen.queryByTestId('about-load-failed')).toBeNull();
    expect(screen.getByTestId('about-version').textContent).toBe('v1.2.3');
  });

  it('lists the FFmpeg build of the platform, and its licence texts', () => {
    const names = (p: 'macos' | 'linux') => softwareGroups(p).flatMap((g) => g.entries.map((e) => e.name));
    expect(names('linux')).toContain('FFmpeg + FFprobe');
    expect(names('macos')).not.toContain('FFmpeg + FFprobe');
    expect(names('macos')).toEqual(expect.arrayContaining(['dav1d', 'libjxl', 'Brotli', 'Highway', 'skcms']));
    expect(licenseTexts('macos').length).toBeGreaterThan(licenseTexts('linux').length);
  });

  it('the licence dialog closes on the backdrop and on ×, not inside the panel', () => {
    const onClose = vi.fn();
    render(<LicenseDialog texts={licenseTexts('linux')} onClose={onClose} />);
    fireEvent.click(screen.getByText('MIT License'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    fireEvent.click(screen.getByTestId('license-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('opening outside pages', () => {
  const options = {
    url: 'https://example.org/x',
    message: 'm',
    title: 't',
    okLabel: 'Open website',
    dialogFailedText: 'dialog failed',
    openFailedText: 'open failed',
  };

  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  const shownErrors = (invoke: ReturnType<typeof installShell>['invoke']) =>
    invoke.mock.calls.filter(([name, args]) => name === 'host:dialog:message' && (args as { kind?: string }).kind === 'error').map(([, args]) => (args as { message: string }).message);

  it.each([
    ['confirmed', (): unknown => true, (): unknown => null, true, ['open_url'], []],
    ['cancelled', (): unknown => false, (): unknown => null, false, [], []],
    ['no dialog', (): unknown => Promise.reject('no dialog service'), (): unknown => null, false, [], ['dialog failed\n\nno dialog service']],
    ['open fails', (): unknown => true, (): unknown => Promise.reject('no browser'), false, ['open_url'], ['open failed\n\nno browser']],
  ])('%s', async (_what, confirm, open, result, opened, errors) => {
    const { invoke } = installShell({
      'host:dialog:message': (args) => (args.buttons === 'okCancel' ? confirm() : null),
      open_url: open,
    });
    expect(await confirmAndOpenUrl(options)).toBe(result);
    expect(invoke.mock.calls.filter(([n]) => n === 'open_url').map(([n]) => n)).toEqual(opened);
    expect(shownErrors(invoke)).toEqual(errors);
  });

  it('names the host of the address in the question', async () => {
    const { invoke } = installShell({ 'host:dialog:message': () => false });
    await openExternalLink('https://github.com/honojs/hono', i18n.t.bind(i18n));
    const [, args] = invoke.mock.calls[0]!;
    expect((args as { message: string }).message).toContain('will open github.com in your browser');
    expect((args as { okLabel: string }).okLabel).toBe('Open website');
  });

  it.each([
    ['https://a.example/path?q', 'a.example'],
    ['not a url', 'not a url'],
    ['mailto:x@y', 'mailto:x@y'],
  ])('host of %s', (url, host) => {
    expect(hostOf(url)).toBe(host);
  });
});
