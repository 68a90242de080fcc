// The pages' texts come one language at a time: the window's at the start (index.html asks
// for it beside the main script), another only when the user switches to it, before the switch.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n, { NAMESPACES } from '../../src/i18n';
import { LANGUAGE_STORAGE_KEY } from '../../src/i18n/language';
import { pageTextsPreloadScript } from '../../scripts/page-texts-preload';
import { json, settle, stubFetch } from './helpers';

const WAIT = { timeout: 10_000 };
const PAGE_NAMESPACES = NAMESPACES.filter((ns) => ns !== 'common');

// The chunk of Traditional Chinese as the test lets it arrive: held, failed, or at once.
const chunk = vi.hoisted(() => ({ mode: 'now' as 'now' | 'hold' | 'fail', release: null as (() => void) | null }));

async function freshAppearanceTab() {
  vi.resetModules();
  vi.doMock('../../src/i18n/pageTexts.zh-TW', async (importOriginal) => {
    if (chunk.mode === 'fail') throw new TypeError('Importing a module script failed.');
    if (chunk.mode === 'hold') await new Promise<void>((r) => (chunk.release = r));
    return importOriginal();
  });
  return (await import('../../src/features/settings/AppearanceTab')).AppearanceTab;
}

describe('switching to a language whose texts are not in yet', () => {
  let patches: unknown[];

  beforeEach(() => {
    chunk.mode = 'now';
    chunk.release = null;
    // As a start in English leaves it: Traditional Chinese's page texts not loaded.
    for (const ns of PAGE_NAMESPACES) i18n.removeResourceBundle('zh-TW', ns);
    const { calls } = stubFetch(() => json({}));
    patches = calls;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  afterEach(async () => {
    cleanup();
    vi.doUnmock('../../src/i18n/pageTexts.zh-TW');
    const { PAGE_TEXTS } = await vi.importActual<typeof import('../../src/i18n/pageTexts.zh-TW')>('../../src/i18n/pageTexts.zh-TW');
    for (const ns of PAGE_NAMESPACES) i18n.addResourceBundle('zh-TW', ns, PAGE_TEXTS[`./locales/zh-TW/${ns}.json`] ?? {}, true, true);
    await i18n.changeLanguage('en');
    localStorage.clear();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('keeps the window as it is until the texts are in, then switches with every text there', async () => {
    chunk.mode = 'hold';
    const AppearanceTab = await freshAppearanceTab();
    render(<AppearanceTab />);
    fireEvent.click(screen.getByTestId('language-zh-TW'));
    await waitFor(() => expect(chunk.release).not.toBeNull(), WAIT);
    // Held: nothing switched, stored or sent yet, so nothing shows a key meanwhile.
    expect(i18n.language).toBe('en');
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBeNull();
    expect(patches.filter((c) => (c as { method: string }).method === 'PATCH')).toEqual([]);
    await act(async () => chunk.release!());
    await waitFor(() => expect(i18n.language).toBe('zh-TW'), WAIT);
    expect(i18n.hasResourceBundle('zh-TW', 'settings')).toBe(true);
    expect(screen.getByTestId('appearance-tab').textContent).toContain('外觀');
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe('zh-TW');
  });

  it.each([
    ['a language whose texts are in', 'zh-CN', 'zh-CN'],
    ['"System default"', 'system', 'en'],
  ])('a choice whose texts load slowly is overtaken by a later one: %s wins', async (_what, later, shown) => {
    chunk.mode = 'hold';
    const AppearanceTab = await freshAppearanceTab();
    render(<AppearanceTab />);
    fireEvent.click(screen.getByTestId('language-zh-TW'));
    await waitFor(() => expect(chunk.release).not.toBeNull(), WAIT);
    fireEvent.click(screen.getByTestId(`language-${later}`));
    await waitFor(() => expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe(later), WAIT);
    await act(async () => chunk.release!());
    // The held texts are in; what the earlier choice would do with them comes within the next rounds.
    await waitFor(() => expect(i18n.hasResourceBundle('zh-TW', 'settings')).toBe(true), WAIT);
    await settle();
    expect(i18n.language).toBe(shown);
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe(later);
    expect(screen.getByTestId(`language-${later}`).getAttribute('aria-checked')).toBe('true');
  });

  it('a language whose texts cannot be loaded is not chosen, and the tab says so in the window\'s language; a later try loads them', async () => {
    chunk.mode = 'fail';
    const AppearanceTab = await freshAppearanceTab();
    render(<AppearanceTab />);
    fireEvent.click(screen.getByTestId('language-zh-TW'));
    const said = await screen.findByTestId('language-load-failed', undefined, WAIT);
    expect(said.textContent).toBe('Could not switch to 繁體中文: its texts could not be loaded. Please try again.');
    expect(said.getAttribute('role')).toBe('alert');
    expect(i18n.language).toBe('en');
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBeNull();
    expect(patches).toEqual([]);
    expect(screen.getByTestId('language-system').getAttribute('aria-checked')).toBe('true');

    chunk.mode = 'now';
    fireEvent.click(screen.getByTestId('language-zh-TW'));
    await waitFor(() => expect(i18n.language).toBe('zh-TW'), WAIT);
    expect(screen.queryByTestId('language-load-failed')).toBeNull();
  });
});

describe('the early request in index.html', () => {
  const FILES = { en: '/assets/pageTexts.en-1.js', 'zh-CN': '/assets/pageTexts.zh-CN-2.js', 'zh-TW': '/assets/pageTexts.zh-TW-3.js' };

  afterEach(async () => {
    document.head.querySelectorAll('link[rel=modulepreload]').forEach((l) => l.remove());
    delete (window as { __TOVRIN__?: unknown }).__TOVRIN__;
    localStorage.clear();
    vi.restoreAllMocks();
    await i18n.changeLanguage('en');
  });

  // The same starts as the catalogue's detection: the preloaded chunk is the language the window starts in.
  it.each([
    [null, 'zh-CN', 'zh-CN', 'en-US'],
    ['system', 'zh-CN', 'en', 'en-US'],
    ['system', 'en', undefined, 'zh-TW'],
    [null, 'zh-TW', 'zh-TW', 'zh-CN'],
    ['en', 'zh-CN', 'zh-CN', 'zh-CN'],
    ['zh-TW', 'en', 'en', 'en-US'],
    [null, 'klingon', undefined, 'zh-HK'],
    [null, undefined, 'zh-TW', 'en-US'],
    [null, undefined, undefined, 'zh-SG'],
    [null, undefined, undefined, 'pt-BR'],
    ['fr', undefined, undefined, 'zh-Hant-MO'],
  ])('stored %s, shell %s, session %s, browser %s', async (stored, shell, session, browser) => {
    if (stored !== null) localStorage.setItem(LANGUAGE_STORAGE_KEY, stored);
    if (shell !== undefined || session !== undefined) {
      Object.defineProperty(window, '__TOVRIN__', {
        value: { invoke: vi.fn(), listen: vi.fn(), language: shell, systemLanguage: session },
        configurable: true,
      });
    }
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(browser);
    await i18n.changeLanguage(); // the detection a start runs
    new Function(pageTextsPreloadScript(FILES))();
    const links = [...document.head.querySelectorAll('link[rel=modulepreload]')].map((l) => l.getAttribute('href'));
    expect(links).toEqual([FILES[i18n.resolvedLanguage as keyof typeof FILES]]);
  });

  // "System" chosen here, which the server may not have taken: the shell's older choice is passed over.
  it.each([
    ['zh-CN', 'en', 'en-US', 'en'],
    ['en', undefined, 'zh-TW', 'zh-TW'],
  ])('"System" stored, shell %s, session %s, browser %s: the window starts in %s', async (shell, session, browser, starts) => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'system');
    Object.defineProperty(window, '__TOVRIN__', {
      value: { invoke: vi.fn(), listen: vi.fn(), language: shell, systemLanguage: session },
      configurable: true,
    });
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(browser);
    await i18n.changeLanguage();
    expect(i18n.resolvedLanguage).toBe(starts);
  });
});
