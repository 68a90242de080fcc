// One window speaks one language: what the user opens along the way (lightbox,
// its details, duplicates, the places viewer) writes its dates in the interface
// language whatever the system's is; the tier badge stays one line in Chinese;
// platform texts follow the platform the interface runs on.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { APP_DIST, DESKTOP_VIEWPORT, createFixture, disposeFixture, freshPagePerTest, until } from '../lib/fixture.mjs';
import { FOREIGN_SYSTEM, outOfPlace, setSystemLocale } from '../lib/language.mjs';

// A date with a short month as the interface language writes it.
const OWN_DATE = { en: /[A-Z][a-z]{2} \d{1,2}, \d{4}/, 'zh-CN': /\d{4}年\d{1,2}月\d{1,2}日/, 'zh-TW': /\d{4}年\d{1,2}月\d{1,2}日/ };
// A date and time as the interface language writes it.
const OWN_DATE_TIME = {
  en: /\d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d{2}:\d{2}\s[AP]M/,
  'zh-CN': /\d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}:\d{2}/,
  'zh-TW': /\d{4}\/\d{1,2}\/\d{1,2} [上下]午\d{1,2}:\d{2}:\d{2}/,
};

async function openIn(f, route, { language, fontSize = 'medium' }) {
  await f.page.goto(`${f.origin}/`);
  await f.page.evaluate(
    ({ language, fontSize }) => {
      localStorage.setItem('tovrin_language', language);
      localStorage.setItem('tovrin-app-store', JSON.stringify({ state: { colorMode: 'light', fontSize }, version: 0 }));
    },
    { language, fontSize },
  );
  await f.page.goto(`${f.origin}${route}`);
  await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
}

describe('one language in the window', () => {
  let f;

  before(async () => {
    f = await createFixture({ root: APP_DIST, viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  for (const language of ['zh-TW', 'en']) {
    const system = FOREIGN_SYSTEM[language];
    it(`${language} chosen on a ${system} system: lightbox, details, duplicates and the places viewer write dates in ${language}`, async () => {
      const cdp = await setSystemLocale(f.page, system);
      try {
        const found = [];
        await openIn(f, '/library', { language });
        await until(async () => (await f.page.locator('[data-media-id]').count()) > 0, { what: 'tiles' });

        // A photo with a capture date, then its details.
        await f.page.locator('[data-media-id="3"]').click();
        const facts = f.page.getByTestId('lightbox-facts');
        await facts.waitFor();
        assert.match(await facts.textContent(), OWN_DATE[language]);
        await f.page.getByTestId('file-details-toggle').click();
        const details = f.page.getByTestId('file-details-body');
        await details.waitFor();
        assert.match(await details.textContent(), OWN_DATE_TIME[language]);
        found.push(...(await outOfPlace(f.page, language, 'lightbox and details')));
        await f.page.keyboard.press('Escape');
        await f.page.getByTestId('lightbox').waitFor({ state: 'detached' });

        await f.page.getByTestId('library-tools').click();
        await f.page.getByRole('menuitem').first().click();
        const review = f.page.getByTestId('find-duplicates');
        await until(async () => (await review.getByTestId('duplicate-group').count()) > 0, { what: 'duplicate groups' });
        assert.match(await review.textContent(), OWN_DATE[language]);
        found.push(...(await outOfPlace(f.page, language, 'duplicates')));

        await f.page.goto(`${f.origin}/map`);
        await until(async () => (await f.page.locator('[data-place-row="true"]').count()) > 0, { what: 'places' });
        await f.page.locator('[data-place-row="true"]').first().click();
        await until(async () => (await f.page.getByTestId('map-photo-tile').count()) > 0, { what: 'place photos' });
        await f.page.getByTestId('map-photo-tile').first().click();
        const info = f.page.getByTestId('map-file-info');
        await info.waitFor();
        assert.match(await info.textContent(), OWN_DATE[language]);
        found.push(...(await outOfPlace(f.page, language, 'places viewer')));
        await f.page.keyboard.press('Escape');

        assert.deepEqual(found, []);
      } finally {
        await cdp.send('Emulation.setLocaleOverride', {});
        await cdp.detach();
      }
    });
  }

  for (const language of ['zh-CN', 'zh-TW']) {
    it(`the tier badge stays on one line in ${language} with the large font, down to the smallest window`, async () => {
      const wrapped = [];
      for (const viewport of [DESKTOP_VIEWPORT, { width: 1024, height: 680 }]) {
        await f.page.setViewportSize(viewport);
        for (const route of ['/settings?tab=models', '/settings?tab=indexing', '/activity']) {
          await openIn(f, route, { language, fontSize: 'large' });
          const badge = f.page.locator('button[data-tier]');
          await badge.waitFor({ timeout: 15_000 });
          // The lines the label's text is laid out on.
          const lines = await badge.evaluate((el) => {
            const range = document.createRange();
            range.selectNodeContents(el);
            return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
          });
          if (lines !== 1) wrapped.push(`${viewport.width}×${viewport.height} ${route}: ${lines} lines of "${await badge.textContent()}"`);
        }
      }
      await f.page.setViewportSize(DESKTOP_VIEWPORT);
      assert.deepEqual(wrapped, []);
    });
  }

  it('without a platform from the server, the AI models tab gives the help of the platform it runs on, not Windows help', async () => {
    await f.server.control('POST', '/__control/advanced-model', { enabled: true });
    await f.server.control('POST', '/__control/advanced-model-state', { ollamaAvailable: false, platform: null });
    try {
      await openIn(f, '/settings?tab=models', { language: 'en' });
      const missing = f.page.getByTestId('ollama-missing');
      await missing.waitFor({ timeout: 15_000 });
      const text = await missing.textContent();
      assert.match(text, /not installed or not running on this computer\./);
      assert.match(text, /run the install script shown there, then return here/);
      assert.doesNotMatch(text, /this PC|OllamaSetup\.exe/);
    } finally {
      await f.server.control('POST', '/__control/advanced-model-state', { ollamaAvailable: true, platform: 'linux' });
      await f.server.control('POST', '/__control/advanced-model', { enabled: false });
    }
  });
});
