// A Chinese window whose server is unreachable or answers what cannot be read:
// the reasons shown, and the texts around them, are Chinese, never English.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { APP_DIST, DESKTOP_VIEWPORT, createFixture, disposeFixture, freshPagePerTest, textSettled, until } from '../lib/fixture.mjs';
import { NAMESPACES, catalogue, pageTexts } from '../lib/language.mjs';

// Every English text of three words or more that Chinese writes otherwise, as a
// pattern for a whole text on the page (placeholders match anything).
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const ENGLISH = NAMESPACES.flatMap((ns) => {
  const en = catalogue('en', ns);
  const zh = catalogue('zh-CN', ns);
  return Object.entries(en)
    // Words, not placeholders or punctuation: "{{text}} — {{note}}" is no English text.
    .filter(([key, text]) => text.split(/\s+/).filter((w) => /\p{L}/u.test(w.replace(/{{\w+}}/g, ''))).length >= 3 && zh[key.replace(/_one$/, '_other')] !== text)
    .map(([key, text]) => ({
      key: `${ns}:${key}`,
      re: new RegExp(`^${text.split(/{{\w+}}/).map((part) => escape(part.replace(/<\/?\w+\s*\/?>/g, ''))).join('[\\s\\S]+?')}$`),
    }));
});

async function englishOn(page, where) {
  const found = [];
  for (const text of await pageTexts(page)) {
    const hit = ENGLISH.find(({ re }) => re.test(text.trim()));
    if (hit) found.push(`${where}: "${text.trim().slice(0, 100)}" (${hit.key})`);
  }
  return found;
}

describe('failures in a Chinese window', () => {
  let f;

  before(async () => {
    f = await createFixture({ root: APP_DIST, viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('an unreachable server and an unreadable answer are told in Chinese, with Chinese texts around them', async () => {
    await f.page.goto(`${f.origin}/`);
    await f.page.evaluate(() => localStorage.setItem('tovrin_language', 'zh-CN'));
    const found = [];
    const reasons = [];
    // Each route with the requests that fail there: dropped (the server cannot be
    // reached) or answered 200 with a body that is not JSON.
    const walk = [
      { route: '/activity', fail: [] },
      { route: '/map', fail: [['**/api/map/**', 'drop']] },
      { route: '/settings?tab=connection', fail: [['**/api/settings/sync-port', 'garbled'], ['**/api/sync/status', 'drop']] },
      { route: '/settings?tab=models', fail: [['**/api/advanced-model', 'drop'], ['**/api/ingestion/models-status', 'drop']] },
    ];
    for (const { route, fail } of walk) {
      for (const [pattern, how] of fail) {
        await f.page.route(pattern, (r) =>
          how === 'drop' ? r.abort('connectionrefused') : r.fulfill({ status: 200, contentType: 'application/json', body: '<html>not json' }),
        );
      }
      await f.page.goto(`${f.origin}${route}`);
      await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
      await textSettled(f.page, { quietMs: 800, what: `${route} settled`, timeout: 40_000 });
      found.push(...(await englishOn(f.page, route)));
      const text = await f.page.evaluate(() => document.body.innerText);
      for (const reason of ['无法连接到服务器', '无法读取服务器的响应']) if (text.includes(reason)) reasons.push(`${route}: ${reason}`);
      await f.page.unrouteAll({ behavior: 'ignoreErrors' });
    }
    assert.deepEqual(found, []);
    // The failures were shown at all: the walk saw both kinds of reason.
    assert.ok(reasons.some((r) => r.includes('无法连接到服务器')), `an unreachable server told: ${reasons.join('; ')}`);
    assert.ok(reasons.some((r) => r.includes('无法读取服务器的响应')), `an unreadable answer told: ${reasons.join('; ')}`);
  });

  it('a refusal without a text, or with the server\'s English words, is said after the page\'s own Chinese words', async () => {
    await f.page.goto(`${f.origin}/`);
    await f.page.evaluate(() => localStorage.setItem('tovrin_language', 'zh-CN'));
    const zh = { ...catalogue('zh-CN', 'common'), ...Object.fromEntries(Object.entries(catalogue('zh-CN', 'map')).map(([k, v]) => [`map:${k}`, v])) };
    const lead = (key) => zh[key].split('{{')[0];
    // Each page's failure line, the request refused there, and the words it must start with.
    const pages = [
      { route: '/map', pattern: '**/api/map/**', line: 'map-error', lead: lead('map:loadFailed') },
      { route: '/settings?tab=connection', pattern: '**/api/settings/sync-port', line: 'sync-port-error', lead: lead('error.loadFailed') },
      { route: '/settings?tab=models', pattern: '**/api/models', line: 'models-tab-fetch-error', lead: lead('error.loadFailed') },
    ];
    const answers = [
      { body: '', reason: '服务器返回 HTTP 503' },
      { body: '{"error":"database is locked"}', reason: 'database is locked' },
    ];
    const wrong = [];
    for (const { route, pattern, line, lead: words } of pages) {
      for (const { body, reason } of answers) {
        await f.page.route(pattern, (r) => r.fulfill({ status: 503, contentType: 'application/json', body }));
        await f.page.goto(`${f.origin}${route}`);
        const shown = (await f.page.getByTestId(line).textContent({ timeout: 20_000 }).catch(() => null)) ?? '(no failure line)';
        if (shown !== `${words}${reason}`) wrong.push(`${route} (${body || 'no text'}): "${shown}", want "${words}${reason}"`);
        await f.page.unrouteAll({ behavior: 'ignoreErrors' });
      }
    }
    assert.deepEqual(wrong, []);
  });

  it('a server that never gets ready: the start and error screens are Chinese', async () => {
    await f.page.goto(`${f.origin}/`);
    await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
    await f.page.evaluate(() => localStorage.setItem('tovrin_language', 'zh-TW'));
    await f.page.route('**/api/status', (r) => r.fulfill({ status: 503, contentType: 'application/json', body: '{}' }));
    await f.page.goto(`${f.origin}/`);
    const zhTW = catalogue('zh-TW', 'common');
    const status = await until(async () => {
      const text = (await f.page.getByTestId('start-status').textContent({ timeout: 1_000 }).catch(() => null)) ?? '';
      return /後端|背景服務/.test(text) && text;
    }, { what: 'a Chinese start screen' });
    const found = await englishOn(f.page, `start screen (${status})`);
    // 60 refused attempts, half a second apart.
    await f.page.getByTestId('backend-error-screen').waitFor({ timeout: 60_000 });
    assert.equal(await f.page.getByTestId('backend-error-heading').textContent(), zhTW['boot.error.busyTitle']);
    assert.equal(await f.page.getByTestId('backend-retry').textContent(), zhTW['boot.action.tryAgain']);
    found.push(...(await englishOn(f.page, 'error screen')));
    assert.deepEqual(found, []);
  });
});
