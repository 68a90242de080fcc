import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach, describe, it } from 'node:test';
import { APP_DIST, createFixture, disposeFixture, freshPagePerTest, until } from '../lib/fixture.mjs';

// A stretch of the offline world outline, as it appears in whichever script holds it.
const OUTLINE = readFileSync(resolve(fileURLToPath(import.meta.url), '../../../../src/features/map/worldOutline.ts'), 'utf8')
  .match(/\[\[(-?[\d.]+,-?[\d.]+\],\[-?[\d.]+,-?[\d.]+)\]/)[1];

// What the window loads before its first route is drawn (the main script, the window
// language's texts, the first route's chunks) stays within 0.45× the 1,492,888 B main script
// of the first build with every view (docs/performance.md); each shared mechanism adds to it.
const FIRST_DRAW_CEILING = 671_800;

describe('the built interface', () => {
  let f;

  before(async () => {
    f = await createFixture({ root: APP_DIST });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);
  beforeEach(() => f.open(''));

  it('passes the startup gate on the port that the shell channel answers', async () => {
    await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
    assert.deepEqual(f.shell.names().filter((n) => n === 'get_backend_port').length > 0, true);
    const [probe] = await f.server.requests('/api/status');
    assert.ok(probe, 'the gate probed the server the shell named');
  });

  it('loads its bundled fonts without breaking the content-security policy', async () => {
    const fonts = await f.page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((x) => x.status === 'loaded').map((x) => x.family);
    });
    assert.ok(fonts.some((family) => family.includes('Inter Variable')), `loaded: ${fonts}`);
    assert.deepEqual(
      f.consoleLines.filter((l) => l.includes('violates the following Content Security Policy')),
      [],
    );
  });

  it('applies the stored colour mode before the first paint', async () => {
    // Seeded before any page script runs on the reload, so the running app
    // cannot write its own settings over it in between.
    await f.page.addInitScript(() => {
      if (sessionStorage.getItem('tovrin-test-seeded')) return;
      sessionStorage.setItem('tovrin-test-seeded', '1');
      localStorage.setItem('tovrin-app-store', JSON.stringify({ state: { darkMode: true, fontSize: 'large' }, version: 0 }));
    });
    await f.page.reload();
    const classes = await f.page.evaluate(() => document.documentElement.className);
    assert.match(classes, /\bdark\b/);
    assert.match(classes, /\btext-scale-large\b/);
    // The legacy flag is carried over into the colour mode once the store has loaded.
    await f.page.waitForFunction(
      () => JSON.parse(localStorage.getItem('tovrin-app-store') ?? '{}')?.state?.colorMode === 'dark',
      undefined,
      { timeout: 10000 },
    );
  });

  it('starts with the frame alone; each page brings its code on first use', async () => {
    const scripts = [];
    const listen = (r) => {
      const path = new URL(r.url()).pathname;
      if (path.endsWith('.js')) scripts.push(path);
    };
    f.page.on('request', listen);
    try {
      await f.page.goto(`${f.origin}/activity`);
      await f.page.getByTestId('activity-page').waitFor({ timeout: 20_000 });
      const main = await f.page.evaluate(() => document.querySelector('script[type=module][src]').getAttribute('src'));
      assert.match(main, /^\/assets\/index-[\w-]+\.js$/);
      const mainText = await (await fetch(`${f.origin}${main}`)).text();
      assert.equal(mainText.includes(OUTLINE), false, 'the world outline stays out of the main script');
      assert.deepEqual(scripts.filter((s) => /\/(MapPage|SettingsPage|LibraryPage|PeoplePage)-/.test(s)), []);

      await f.page.getByTestId('nav-map').click();
      await f.page.getByTestId('map-page').waitFor();
      const mapChunk = scripts.find((s) => /\/MapPage-[\w-]+\.js$/.test(s));
      assert.ok(mapChunk, `the places page arrived as its own script: ${scripts}`);
      assert.ok((await (await fetch(`${f.origin}${mapChunk}`)).text()).includes(OUTLINE), 'the outline comes with the places page');
    } finally {
      f.page.off('request', listen);
    }
  });

  it('a page whose code cannot be fetched leaves the frame usable and offers a reload', async () => {
    const block = (route) => route.abort('connectionrefused');
    await f.page.route(/\/assets\/SettingsPage-[\w-]+\.js$/, block);
    try {
      await f.page.goto(`${f.origin}/activity`);
      await f.page.getByTestId('activity-page').waitFor({ timeout: 20_000 });
      await f.page.getByTestId('nav-settings').click();
      const notice = f.page.getByTestId('page-area').getByTestId('view-load-failed');
      await notice.waitFor();
      assert.match(await notice.textContent(), /could not be loaded/);
      assert.equal(await f.page.getByTestId('nav-settings').getAttribute('aria-current'), 'page');
      // The rest of the frame still works.
      await f.page.getByTestId('nav-activity').click();
      await f.page.getByTestId('activity-page').waitFor();
      await f.page.getByTestId('nav-settings').click();
      await notice.waitFor();
    } finally {
      await f.page.unroute(/\/assets\/SettingsPage-[\w-]+\.js$/, block);
    }
    await f.page.getByRole('button', { name: 'Reload' }).click();
    await f.page.getByTestId('settings-page').waitFor({ timeout: 20_000 });
    assert.equal(new URL(f.page.url()).pathname, '/settings');
  });
});

describe('the script before the first draw', () => {
  let f;

  before(async () => {
    f = await createFixture({ root: APP_DIST });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  for (const [language, stored] of [['en', null], ['zh-CN', 'zh-CN']]) {
    it(`in ${language}: the main script, that language's texts alone and the first route's code, within 0.45× the first full build's main script`, async () => {
      if (stored) await f.page.addInitScript((l) => localStorage.setItem('tovrin_language', l), stored);
      const scripts = new Set();
      const listen = (r) => {
        const path = new URL(r.url()).pathname;
        if (/\.m?js$/.test(path)) scripts.add(path);
      };
      f.page.on('request', listen);
      try {
        await f.page.goto(`${f.origin}/`);
        await f.page.locator('[data-testid=page-area] h1').waitFor({ timeout: 20_000 });
      } finally {
        f.page.off('request', listen);
      }
      // The sidebar's animation code is asked for as the frame mounts and the draw never waits
      // for it (the sidebar changes without animating until it is in): not part of the draw.
      const loaded = [...scripts]
        .filter((path) => !/\/motionFeatures-[\w-]+\.js$/.test(path))
        .map((path) => ({ path, size: statSync(join(APP_DIST, path)).size }));
      const total = loaded.reduce((sum, s) => sum + s.size, 0);
      const list = loaded.map((s) => `${s.path} ${s.size}`).join(', ');
      assert.ok(total <= FIRST_DRAW_CEILING, `${total} B before the first draw, over ${FIRST_DRAW_CEILING} B: ${list}`);
      const texts = loaded.filter((s) => /\/pageTexts\./.test(s.path)).map((s) => s.path.match(/pageTexts\.(en|zh-CN|zh-TW)-/)?.[1]);
      assert.deepEqual(texts, [language], 'the window language\'s texts, and no other');
      // Asked for by the page itself, beside the main script, not once the main script has run.
      assert.equal(await f.page.locator(`link[rel=modulepreload][href*="/pageTexts.${language}-"]`).count(), 1);
    });
  }
});
