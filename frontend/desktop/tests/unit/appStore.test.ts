import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShell, json, removeShell, stubFetch } from './helpers';

const KEY = 'tovrin-app-store';

async function boot(stored: string | null, language = 'en-US', chosenLanguage?: string) {
  vi.resetModules();
  localStorage.clear();
  if (stored !== null) localStorage.setItem(KEY, stored);
  if (chosenLanguage) localStorage.setItem('tovrin_language', chosenLanguage);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);
  document.documentElement.className = '';
  const client = await import('../../src/api/client');
  const serverConfig = await import('../../src/api/serverConfig');
  const { useAppStore } = await import('../../src/stores/appStore');
  const events = await import('../../src/api/events');
  return { client, serverConfig, useAppStore, events };
}

const storedState = () => JSON.parse(localStorage.getItem(KEY) ?? 'null')?.state;
const rootClasses = () => [...document.documentElement.classList].sort();

let calls: ReturnType<typeof stubFetch>['calls'];

beforeEach(() => {
  installShell({ get_api_token: () => 'tok', get_backend_port: () => 7899 });
  calls = stubFetch(() => json({ ok: true })).calls;
  vi.stubGlobal('matchMedia', (q: string) => ({
    matches: false,
    media: q,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
});

afterEach(() => {
  removeShell();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('rehydration', () => {
  it.each([
    ['nothing stored', null, 'auto', 'medium', []],
    ['dark mode', '{"state":{"colorMode":"dark"},"version":0}', 'dark', 'medium', ['dark']],
    ['legacy dark flag', '{"state":{"darkMode":true},"version":0}', 'dark', 'medium', ['dark']],
    ['legacy light flag', '{"state":{"darkMode":false},"version":0}', 'light', 'medium', []],
    ['colorMode wins over the flag', '{"state":{"colorMode":"light","darkMode":true},"version":0}', 'light', 'medium', []],
    ['unknown font size', '{"state":{"fontSize":"huge"},"version":0}', 'auto', 'large', ['text-scale-large']],
    ['small font', '{"state":{"fontSize":"small"},"version":0}', 'auto', 'small', ['text-scale-small']],
    ['junk colour mode', '{"state":{"colorMode":"purple"},"version":0}', 'auto', 'medium', []],
    ['unreadable JSON', '{"state":', 'auto', 'medium', []],
    ['not an object', '"dark"', 'auto', 'medium', []],
    ['state not an object', '{"state":[1,2]}', 'auto', 'medium', []],
    ['older version', '{"state":{"colorMode":"dark"},"version":3}', 'dark', 'medium', ['dark']],
  ])('%s', async (_n, stored, colorMode, fontSize, classes) => {
    const { useAppStore } = await boot(stored);
    expect(useAppStore.getState().colorMode).toBe(colorMode);
    expect(useAppStore.getState().fontSize).toBe(fontSize);
    expect(rootClasses()).toEqual(classes);
  });

  it('stores the mode that a legacy flag gave', async () => {
    await boot('{"state":{"darkMode":true},"version":0}');
    expect(storedState().colorMode).toBe('dark');
  });

  it('mistyped flags fall back to their defaults', async () => {
    const { useAppStore } = await boot('{"state":{"sidebarCollapsed":"yes","showSearchReasonBadges":0},"version":0}');
    expect(useAppStore.getState().sidebarCollapsed).toBe(false);
    expect(useAppStore.getState().showSearchReasonBadges).toBe(true);
  });

  it.each([
    ['zh-CN', 'large'],
    ['zh-HK', 'large'],
    ['en-GB', 'medium'],
  ])('with no stored size, system language %s gives %s', async (lang, size) => {
    const { useAppStore } = await boot(null, lang);
    expect(useAppStore.getState().fontSize).toBe(size);
    if (size === 'large') expect(storedState().fontSize).toBe('large');
  });

  it('a stored size is kept whatever the system language', async () => {
    const { useAppStore } = await boot('{"state":{"fontSize":"small"},"version":0}', 'zh-TW');
    expect(useAppStore.getState().fontSize).toBe('small');
  });

  it('persists every field under version 0', async () => {
    const { useAppStore } = await boot(null);
    useAppStore.getState().toggleSidebar();
    useAppStore.getState().setBackgroundPaused(true);
    const raw = JSON.parse(localStorage.getItem(KEY)!);
    expect(raw.version).toBe(0);
    expect(Object.keys(raw.state).sort()).toEqual(
      [
        'backgroundPaused',
        'backgroundProcessing',
        'colorMode',
        'fontSize',
        'onboardingComplete',
        'showSearchReasonBadges',
        'sidebarCollapsed',
      ].sort(),
    );
    expect(raw.state.sidebarCollapsed).toBe(true);
  });
});

describe('settings sent to the server', () => {
  it('sends nothing before the startup gate passes, then once to the real port', async () => {
    const { client, serverConfig } = await boot('{"state":{"colorMode":"dark"},"version":0}', 'zh-CN');
    expect(calls).toHaveLength(0);
    await client.initApiPort();
    serverConfig.markServerReady();
    await vi.waitFor(() => expect(calls.length).toBeGreaterThan(0));
    expect(calls).toHaveLength(1);
    expect(calls[0]!.url).toBe('http://127.0.0.1:7899/api/config');
    expect(calls[0]!.method).toBe('PATCH');
    expect(calls[0]!.headers.get('X-Tovrin-Token')).toBe('tok');
    expect(calls[0]!.headers.get('X-Tovrin-Nonce')).toBeTruthy();
    expect(JSON.parse(String(calls[0]!.body))).toEqual({ colorMode: 'dark', fontSize: 'large' });
  });

  it('setters apply at once and reach the server after the gate', async () => {
    const { serverConfig, useAppStore } = await boot(null);
    serverConfig.markServerReady();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    useAppStore.getState().setColorMode('dark');
    useAppStore.getState().setFontSize('small');
    expect(rootClasses()).toEqual(['dark', 'text-scale-small']);
    await vi.waitFor(() => expect(calls).toHaveLength(3));
    expect(calls.slice(1).map((c) => JSON.parse(String(c.body)))).toEqual([{ colorMode: 'dark' }, { fontSize: 'small' }]);
  });

  // The shell speaks the language the server keeps (config.json): a choice the
  // server refused in an earlier run must reach it at the next start.
  it.each([
    ['a chosen language', 'zh-TW', { colorMode: 'auto', language: 'zh-TW' }],
    ['"System default" chosen', 'system', { colorMode: 'auto', language: 'system' }],
    ['no choice', undefined, { colorMode: 'auto' }],
    ['an unknown stored value', 'fr', { colorMode: 'auto' }],
  ])('at start the server is told the colour mode and %s', async (_n, chosen, body) => {
    const { serverConfig } = await boot(null, 'en-US', chosen);
    serverConfig.markServerReady();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(JSON.parse(String(calls[0]!.body))).toEqual(body);
  });

  it('what the server refused is sent again when it comes back; a later value that went through wins', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { serverConfig, events } = await boot(null, 'en-US', 'zh-CN');
    let refusing = true;
    const { calls: sent } = stubFetch(() => (refusing ? json({ error: 'restarting' }, 503) : json({ ok: true })));
    const bodies = () => sent.map((c) => JSON.parse(String(c.body)));
    serverConfig.markServerReady();
    serverConfig.sendConfig({ fontSize: 'small' });
    serverConfig.sendConfig({ colorMode: 'dark' });
    await vi.waitFor(() => expect(sent).toHaveLength(3));
    await new Promise((r) => setTimeout(r, 0));
    refusing = false;
    serverConfig.sendConfig({ colorMode: 'light' });
    await vi.waitFor(() => expect(sent).toHaveLength(4));

    events.dispatchServerEvent('ws:reconnected', Date.now());
    await vi.waitFor(() => expect(sent).toHaveLength(5));
    expect(bodies()[4]).toEqual({ language: 'zh-CN', fontSize: 'small' });
    // Taken now: the next return of the server sends nothing.
    await new Promise((r) => setTimeout(r, 0));
    events.dispatchServerEvent('ws:reconnected', Date.now());
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toHaveLength(5);
  });

  it('a failed PATCH keeps the local value quietly', async () => {
    const { serverConfig, useAppStore } = await boot(null);
    stubFetch(() => Promise.reject(new TypeError('Failed to fetch')));
    serverConfig.markServerReady();
    useAppStore.getState().setColorMode('light');
    await new Promise((r) => setTimeout(r, 0));
    expect(useAppStore.getState().colorMode).toBe('light');
  });
});

describe('colour scheme', () => {
  it('auto follows the system without a reload; light does not', async () => {
    let listener: (() => void) | undefined;
    const mql = { matches: false, addEventListener: (_: string, l: () => void) => (listener = l) };
    vi.stubGlobal('matchMedia', () => mql);
    const { useAppStore } = await boot(null);
    expect(rootClasses()).toEqual([]);
    mql.matches = true;
    listener!();
    expect(rootClasses()).toEqual(['dark']);
    useAppStore.getState().setColorMode('light');
    listener!();
    expect(rootClasses()).toEqual([]);
  });
});
