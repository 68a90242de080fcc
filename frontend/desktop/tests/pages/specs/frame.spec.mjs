import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { APP_DIST, DESKTOP_VIEWPORT, createFixture, disposeFixture, freshPagePerTest, resultsDir, until } from '../lib/fixture.mjs';

const OUT = resultsDir('frame');
const LOCALES = resolve(fileURLToPath(import.meta.url), '../../../../src/i18n/locales/en');

// Every dotted key of the English catalogue: one of them on screen means a missing text.
const KEYS = readdirSync(LOCALES)
  .flatMap((f) => Object.keys(JSON.parse(readFileSync(join(LOCALES, f), 'utf8'))))
  .map((k) => k.replace(/_(one|other)$/, ''))
  .filter((k) => k.includes('.'));

async function shownKeys(page) {
  return page.evaluate((keys) => {
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n.textContent);
    for (const el of document.body.querySelectorAll('[title],[aria-label],[alt]')) {
      for (const a of ['title', 'aria-label', 'alt']) if (el.hasAttribute(a)) texts.push(el.getAttribute(a));
    }
    return [...new Set(keys.filter((k) => texts.some((t) => t.includes(k))))];
  }, KEYS);
}

async function openFrame(f, { language, colorMode }) {
  await f.page.goto(`${f.origin}/`);
  await f.page.evaluate(
    ({ language, colorMode }) => {
      localStorage.setItem('tovrin_language', language);
      localStorage.setItem('tovrin-app-store', JSON.stringify({ state: { colorMode }, version: 0 }));
    },
    { language, colorMode },
  );
  await f.page.goto(`${f.origin}/activity`);
  await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
  await until(async () => (await f.page.getByTestId('health-version').textContent()).includes('reference'), { what: 'status in the strip' });
}

describe('the frame in Chromium', () => {
  let f;

  before(async () => {
    f = await createFixture({ root: APP_DIST, viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  for (const language of ['en', 'zh-CN', 'zh-TW']) {
    for (const colorMode of ['light', 'dark']) {
      it(`renders in ${language}, ${colorMode}, without a missing text`, async () => {
        await openFrame(f, { language, colorMode });
        const dark = await f.page.evaluate(() => document.documentElement.classList.contains('dark'));
        assert.equal(dark, colorMode === 'dark');
        assert.deepEqual(await shownKeys(f.page), []);
        const nav = await f.page.getByTestId('sidebar').textContent();
        if (language === 'en') assert.match(nav, /Sync History/);
        else assert.match(nav, /[\u4E00-\u9FFF]/);
        const background = await f.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        assert.equal(background, colorMode === 'dark' ? 'rgb(15, 15, 15)' : 'rgb(236, 234, 228)');
        if (language === 'en') {
          const file = join(OUT, `frame-${colorMode}.png`);
          await f.page.screenshot({ path: file });
          console.log(`screenshot: ${file}`);
        }
      });
    }
  }

  const ROUTES = [
    '/activity', '/sync-history', '/devices', '/library', '/chat', '/people', '/map', '/collections', '/sync',
    ...['storage', 'models', 'indexing', 'connection', 'appearance', 'about', 'debug'].map((tab) => `/settings?tab=${tab}`),
  ];

  for (const language of ['en', 'zh-CN', 'zh-TW']) {
    it(`every page in ${language} shows its texts, never a key`, async () => {
      await openFrame(f, { language, colorMode: 'light' });
      const found = [];
      for (const route of ROUTES) {
        await f.page.goto(`${f.origin}${route}`);
        await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
        // Read the page once its first answers have arrived: its text stops changing.
        let last = '';
        let sameSince = 0;
        await until(async () => {
          const text = await f.page.evaluate(() => document.body.innerText);
          if (text !== last) [last, sameSince] = [text, Date.now()];
          return Date.now() - sameSince > 600;
        }, { what: `${route} settled` });
        for (const key of await shownKeys(f.page)) found.push(`${route}: ${key}`);
      }
      assert.deepEqual(found, []);
    });
  }

  it('routes load directly and the sidebar moves between them', async () => {
    await f.page.goto(`${f.origin}/`);
    await f.page.evaluate(() => localStorage.setItem('tovrin_language', 'en'));
    await f.page.goto(`${f.origin}/settings?tab=connection`);
    await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
    assert.equal(await f.page.getByTestId('nav-settings').getAttribute('aria-current'), 'page');
    await f.page.getByTestId('nav-people').click();
    assert.equal(new URL(f.page.url()).pathname, '/people');
    assert.deepEqual(f.consoleLines.filter((l) => l.includes('violates the following Content Security Policy')), []);
  });

  it('another instance behind the port stops the gate with its reason', async () => {
    await f.server.control('POST', '/__control/instance-id', { instanceId: 'somebody-else' });
    try {
      await f.page.goto(`${f.origin}/`);
      await f.page.getByTestId('backend-error-screen').waitFor({ timeout: 20_000 });
      assert.equal(await f.text('backend-error-heading'), 'Backend failed to start');
      assert.match(await f.text('backend-error-reason'), /^Another copy of the Tovrin sync server is running \(PID \d+\) on port \d+\./);
      const file = join(OUT, 'error-foreign.png');
      await f.page.screenshot({ path: file });
      console.log(`screenshot: ${file}`);
    } finally {
      await f.server.control('POST', '/__control/instance-id', { instanceId: null });
    }
    // Check Again restarts the server (the double does it for real) and the gate passes.
    await f.page.getByTestId('backend-retry').click();
    await f.page.getByTestId('app-shell').waitFor({ timeout: 30_000 });
    assert.ok(f.shell.names().includes('restart_backend'));
  });

  it('the health banner names a foreign server that took over, and goes when it is ours again', async () => {
    await f.page.goto(`${f.origin}/activity`);
    await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
    await f.server.control('POST', '/__control/instance-id', { instanceId: 'somebody-else' });
    const banner = f.page.getByTestId('backend-health-banner');
    await banner.waitFor({ timeout: 15_000 });
    assert.match(await banner.textContent(), /Another copy of the Tovrin sync server is running \(PID \d+\)/);
    await f.server.control('POST', '/__control/instance-id', { instanceId: null });
    await banner.waitFor({ state: 'detached', timeout: 15_000 });
  });

  it('posts uncaught page errors without a token', async () => {
    await f.page.goto(`${f.origin}/activity`);
    await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
    await f.page.evaluate(() => setTimeout(() => {
      throw new Error('frame spec boom');
    }));
    const { reports } = await until(async () => {
      const r = await f.server.control('GET', '/__control/client-errors');
      return r.reports.some((x) => x.message.includes('frame spec boom')) && r;
    }, { what: 'the error report' });
    const report = reports.find((x) => x.message.includes('frame spec boom'));
    assert.equal(report.source, 'window.onerror');
    const [post] = (await f.server.requests('/api/client-error')).slice(-1);
    assert.equal(post.token, null);
  });
});
