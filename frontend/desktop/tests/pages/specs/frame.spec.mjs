import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { APP_DIST, DESKTOP_VIEWPORT, createFixture, disposeFixture, focusOn, freshPagePerTest, resultsDir, textSettled, until } from '../lib/fixture.mjs';
import { FOREIGN_SYSTEM, keyShaped, outOfPlace, pageTexts, setSystemLocale, unlistedReasons } from '../lib/language.mjs';
import { routePaths, settingsTabs } from '../lib/routes.mjs';

const OUT = resultsDir('frame');
// Text in the form of a catalogue key on screen means a missing text, whether or not the key exists.
const shownKeys = async (page) => (await pageTexts(page)).flatMap(keyShaped);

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

  // Every page of the router (a new one is walked without being named here), the settings page tab by tab.
  const ROUTES = routePaths().flatMap((path) => (path === '/settings' ? settingsTabs().map((tab) => `/settings?tab=${tab}`) : [path]));

  // How the interface's own language writes the sync history's times.
  const OWN_TIME = { en: /\d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d{2}:\d{2} [AP]M/, 'zh-CN': /\d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}:\d{2}/, 'zh-TW': /\d{4}\/\d{1,2}\/\d{1,2} [上下]午\d{1,2}:\d{2}:\d{2}/ };

  for (const language of ['en', 'zh-CN', 'zh-TW']) {
    it(`every page in ${language} on a ${FOREIGN_SYSTEM[language]} system shows its texts and dates in ${language}, never a key`, async () => {
      const cdp = await setSystemLocale(f.page, FOREIGN_SYSTEM[language]);
      await f.server.control('POST', '/__control/sync-history', { action: 'sample' });
      await f.server.control('POST', '/__control/sync-history', unlistedReasons());
      await f.server.control('DELETE', '/__control/requests');
      try {
        await openFrame(f, { language, colorMode: 'light' });
        const found = [];
        for (const route of ROUTES) {
          await f.page.goto(`${f.origin}${route}`);
          await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
          // Read the page once its first answers have arrived: its text stops changing.
          await textSettled(f.page, { quietMs: 600, what: `${route} settled` });
          found.push(...(await outOfPlace(f.page, language, route)));
          const lang = await f.page.evaluate(() => document.documentElement.lang);
          if (lang !== language) found.push(`${route}: document language ${lang}`);
          if (route === '/sync-history') {
            const rows = await f.page.getByTestId('session-summary-row').allTextContents();
            assert.ok(rows.some((r) => OWN_TIME[language].test(r)), `history times in ${language}: ${rows[0]}`);
          }
        }
        assert.deepEqual(found, []);
        // A page that asks the server for something needs the route here too, or it is walked against a 404.
        const unrouted = (await f.server.requests()).filter((r) => !r.routed).map((r) => `${r.method} ${r.path}`);
        assert.deepEqual([...new Set(unrouted)], [], 'requests that no area of the reference server answers');
      } finally {
        await f.server.control('POST', '/__control/sync-history', { action: 'clear' });
        await cdp.send('Emulation.setLocaleOverride', {});
        await cdp.detach();
      }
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

  it('a job that ends while the user types in All Media\'s search is told in the frame\'s notices: the field keeps the focus and every word', async () => {
    await f.page.goto(`${f.origin}/`);
    await f.page.evaluate(() => localStorage.setItem('tovrin_language', 'en'));
    await f.page.goto(`${f.origin}/settings?tab=indexing`);
    await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
    // The rebuild runs on while the user goes to All Media and types.
    await f.server.control('POST', '/__control/rules', { path: '/api/ingestion/regen-thumbs', method: 'POST', action: 'delay', ms: 3_000, times: 1 });
    f.shell.answer('host:dialog:message', (args) => args.buttons === 'okCancel');
    await f.page.getByTestId('action-rebuild-thumbs').click();
    await until(async () => (await f.server.requests('/api/ingestion/regen-thumbs')).length === 1, { what: 'the rebuild sent' });
    await f.page.getByTestId('nav-library').click();
    const search = f.page.getByTestId('library-search-input');
    await focusOn(search);
    await f.page.keyboard.type('red and ');
    const notice = f.page.getByTestId('app-notice');
    await notice.waitFor({ timeout: 20_000 });
    await f.page.keyboard.type('blue boats');
    assert.equal(await search.inputValue(), 'red and blue boats');
    assert.equal(await f.page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'library-search-input');
    assert.equal(await notice.getByTestId('app-notice-title').textContent(), 'Rebuilding all thumbnails');
    assert.match(await notice.getByTestId('app-notice-text').textContent(), /^Rebuilt \d+ thumbnails? from originals\./);
    assert.equal(await f.page.getByTestId('app-notices').getByRole('status').getAttribute('aria-live'), 'polite');
    // The only box asked of the shell was the user's own question before the rebuild.
    assert.deepEqual(
      f.shell.calls.filter((c) => c.name === 'host:dialog:message').map((c) => c.args.buttons),
      ['okCancel'],
    );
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
