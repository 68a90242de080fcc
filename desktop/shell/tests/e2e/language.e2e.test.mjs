// The interface language in the real shell under a Chinese system locale: the
// document's language follows it (the web view picks Chinese glyph forms and
// screen readers the language by it), also when the user chooses another.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { closeWindow, control, frameSettled, pressKey, requestsTo, startShell, stopAllShells, stopShell, waitFor, windowsNamed } from './harness.mjs';

// The Chinese locales, compiled from Debian's locale sources into a folder of
// the test's own (LOCPATH), so the machine needs none of them generated.
const LOCALES = fs.mkdtempSync(path.join(os.tmpdir(), 'tovrin-locales-'));
before(() => {
  for (const name of ['zh_TW', 'zh_CN', 'en_US']) {
    const r = spawnSync('localedef', ['-i', name, '-f', 'UTF-8', path.join(LOCALES, `${name}.UTF-8`)], { encoding: 'utf8' });
    assert.equal(r.status, 0, `localedef ${name}: ${r.stderr}`);
  }
});
after(async () => {
  await stopAllShells();
  fs.rmSync(LOCALES, { recursive: true, force: true });
});

// Only LANG names the language: nothing of the test's own environment overrides it.
const chineseSystem = (lang) => ({ LOCPATH: LOCALES, LANG: lang, LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '' });

const documentLanguage = (wd) => wd.run('return document.documentElement.lang');
const sidebarText = (wd) => wd.run('const e = document.querySelector("[data-testid=sidebar]"); return e ? e.textContent : null;');

describe('the interface language in the shell', { timeout: 300000 }, () => {
  for (const [lang, language, navName] of [
    ['zh_TW.UTF-8', 'zh-TW', '同步紀錄'],
    ['zh_CN.UTF-8', 'zh-CN', '同步记录'],
  ]) {
    it(`under ${lang} the document speaks ${language}, and follows the user's choice`, async () => {
      const run = await startShell(chineseSystem(lang));
      const { wd } = run;
      await frameSettled(run);
      assert.equal(await wd.run('return navigator.language'), language, 'the web view reports the system language');
      assert.ok((await sidebarText(wd)).includes(navName), `sidebar in ${language}: ${await sidebarText(wd)}`);
      assert.equal(await documentLanguage(wd), language);

      // Choosing English in Appearance changes the document's language at once, without a reload.
      await wd.run('window.__tovrinSamePage = true;');
      await wd.click('[data-testid=nav-settings]');
      await wd.click('[data-testid=settings-tab-appearance]');
      await wd.click('[data-testid=language-en]');
      await waitFor('English in the sidebar', async () => (await sidebarText(wd))?.includes('Sync History'));
      assert.equal(await documentLanguage(wd), 'en');
      await wd.click('[data-testid=language-system]');
      await waitFor(`${language} again`, async () => (await documentLanguage(wd)) === language);
      assert.equal(await wd.run('return window.__tovrinSamePage === true'), true, 'no reload happened');
      await stopShell(run);
    });
  }

  it('System default on an English session after a stored Chinese choice: English at once, the quit box too', async () => {
    // The user chose 简体中文 in a run before; this session says English.
    const run = await startShell(
      { LOCPATH: LOCALES, LANG: 'en_US.UTF-8', LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '' },
      { prepare: (home) => fs.writeFileSync(path.join(home.dataDir, 'config.json'), '{"language":"zh-CN"}') },
    );
    const { wd, home } = run;
    await waitFor('the frame', () => wd.run('return !!document.querySelector("[data-testid=app-shell]")'), { timeoutMs: 40000 });
    assert.deepEqual(await wd.run('return [window.__TOVRIN__.language, window.__TOVRIN__.systemLanguage]'), ['zh-CN', 'en']);
    assert.ok((await sidebarText(wd)).includes('同步记录'), `the stored choice: ${await sidebarText(wd)}`);

    await wd.click('[data-testid=nav-settings]');
    await wd.click('[data-testid=settings-tab-appearance]');
    const systemChoice = () => wd.run('return document.querySelector("[data-testid=language-system]").textContent');
    await waitFor('the choices', async () => (await systemChoice()) !== null);
    assert.equal(await systemChoice(), '系统默认（English）');
    await wd.click('[data-testid=language-system]');
    await waitFor('English in the sidebar', async () => (await sidebarText(wd))?.includes('Sync History'));
    assert.equal(await documentLanguage(wd), 'en');
    const config = path.join(home.dataDir, 'config.json');
    await waitFor('the choice stored', () => JSON.parse(fs.readFileSync(config, 'utf8')).language === 'system');

    // The shell's own dialog follows at once, without a restart.
    const [win] = windowsNamed('Tovrin Sync AI', home);
    closeWindow(win);
    const dialog = await waitFor('a quit confirmation', () =>
      ['Quit Tovrin Sync AI?', '退出 Tovrin Sync AI？'].find((title) => windowsNamed(title, home).length > 0),
    );
    assert.equal(dialog, 'Quit Tovrin Sync AI?');
    pressKey(windowsNamed('Quit Tovrin Sync AI?', home)[0], 'Escape');
    await waitFor('the confirmation to close', () => windowsNamed('Quit Tovrin Sync AI?', home).length === 0);
    await stopShell(run);
  });

  it('a choice the server refused reaches the shell at the next start: its quit box speaks it', async () => {
    const english = { LOCPATH: LOCALES, LANG: 'en_US.UTF-8', LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '', TOVRIN_REFERENCE_CONTROL: '1' };
    const first = await startShell(english);
    const { wd, home } = first;
    await frameSettled(first);
    // The server is busy for every settings write of this run.
    await control(home, 'POST', '/__control/rules', { path: '/api/config', method: 'PATCH', action: 'status', status: 503, body: 'restarting' });
    const patches = async () => (await requestsTo(home, '/api/config')).filter((r) => r.method === 'PATCH').length;
    const before = await patches();
    await wd.click('[data-testid=nav-settings]');
    await wd.click('[data-testid=settings-tab-appearance]');
    await wd.click('[data-testid=language-zh-CN]');
    await waitFor('Chinese in the sidebar', async () => (await sidebarText(wd))?.includes('同步记录'));
    await waitFor('the refused write', async () => (await patches()) > before);
    const config = path.join(home.dataDir, 'config.json');
    const stored = () => (fs.existsSync(config) ? JSON.parse(fs.readFileSync(config, 'utf8')).language : undefined);
    assert.notEqual(stored(), 'zh-CN', 'the server kept the old choice');
    await stopShell(first);

    // The next start tells the server the page's choice; the shell reads it from there.
    const second = await startShell(english, { home });
    await frameSettled(second);
    await waitFor('the choice stored', () => stored() === 'zh-CN');
    const [win] = windowsNamed('Tovrin Sync AI', home);
    closeWindow(win);
    const dialog = await waitFor('a quit confirmation', () =>
      ['Quit Tovrin Sync AI?', '退出 Tovrin Sync AI？'].find((title) => windowsNamed(title, home).length > 0),
    );
    assert.equal(dialog, '退出 Tovrin Sync AI？');
    pressKey(windowsNamed(dialog, home)[0], 'Escape');
    await waitFor('the confirmation to close', () => windowsNamed(dialog, home).length === 0);
    await stopShell(second);
  });

  it('LANGUAGE before LANG: the page speaks the language the shell resolved, not the browser\'s', async () => {
    // gettext's rule, which the shell's own windows follow: LANGUAGE=zh_CN wins over LANG=en_US.
    const run = await startShell({ LOCPATH: LOCALES, LANG: 'en_US.UTF-8', LANGUAGE: 'zh_CN', LC_ALL: '', LC_MESSAGES: '' });
    const { wd } = run;
    await frameSettled(run);
    assert.equal(await wd.run('return navigator.language'), 'en-US', 'the web view alone would say English');
    assert.equal(await wd.run('return window.__TOVRIN__.language'), 'zh-CN');
    assert.ok((await sidebarText(wd)).includes('同步记录'), `sidebar in zh-CN: ${await sidebarText(wd)}`);
    assert.equal(await documentLanguage(wd), 'zh-CN');
    await stopShell(run);
  });
});
