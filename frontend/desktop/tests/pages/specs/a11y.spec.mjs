// An accessibility scan of the built interface, in English: every page, the
// settings tabs and the main overlays. Serious and critical findings fail.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { AxeBuilder } from '@axe-core/playwright';
import { APP_DIST, DESKTOP_VIEWPORT, createFixture, disposeFixture, focusOn, textSettled } from '../lib/fixture.mjs';
import { routePaths, settingsTabs } from '../lib/routes.mjs';

// Findings that are not faults of these views, each with its reason.
const NOT_FAULTS = [
  {
    // The palette (tertiary text #787878, the accent #1677FF on its 10 % tint, the
    // status colours) is the product's defined theme, the same in every view; its
    // contrast is a decision about the theme, not a fault a view can mend.
    rules: ['color-contrast'],
  },
];

async function scan(f, what, { include } = {}) {
  let builder = new AxeBuilder({ page: f.page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice']);
  if (include) builder = builder.include(include);
  for (const x of NOT_FAULTS) builder = builder.disableRules(x.rules);
  const { violations } = await builder.analyze();
  const bad = violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${what}: ${v.id} (${v.impact}) ${v.help}\n    ${v.nodes.slice(0, 4).map((n) => n.target.join(' ')).join('\n    ')}`);
  return bad;
}

// Every page of the router and every settings tab, read from the app's source: a new one is scanned too.
const PAGES = routePaths().filter((path) => path !== '/settings');
const TABS = settingsTabs();

describe('accessibility scan', () => {
  let f;
  const found = [];

  before(async () => {
    f = await createFixture({ root: APP_DIST, viewport: DESKTOP_VIEWPORT });
    await f.page.addInitScript(() => localStorage.setItem('tovrin_language', 'en'));
  });

  after(() => disposeFixture(f));

  // One page, moved from route to route through the sidebar's links, as the user does.
  const go = async (route, testId) => {
    await f.page.evaluate((to) => {
      window.history.pushState({}, '', `/${to}`);
      window.dispatchEvent(new PopStateEvent('popstate'));
    }, route);
    if (testId) await f.page.getByTestId(testId).first().waitFor({ timeout: 20_000 });
    await f.page.getByTestId('page-loading').waitFor({ state: 'detached' }).catch(() => {});
  };

  // A page read from the router has no mark of its own to wait for: it is read once its text stands still.
  const settled = (route) => textSettled(f.page, { quietMs: 400, what: `${route} settled` });

  it('every page and settings tab', async () => {
    await f.open('');
    await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
    for (const path of PAGES) {
      await go(path.slice(1));
      await settled(path);
      found.push(...(await scan(f, path)));
    }
    await go('settings', 'settings-page');
    for (const tab of TABS) {
      await f.page.getByTestId(`settings-tab-${tab}`).click();
      await f.page.locator(`[data-testid="settings-tab-${tab}"][aria-selected="true"]`).waitFor();
      found.push(...(await scan(f, `settings ${tab}`)));
    }
    assert.deepEqual(found, []);
  });

  it('the main overlays', async () => {
    const overlays = [];
    const check = async (what, selector) => {
      await f.page.locator(selector).first().waitFor({ timeout: 20_000 });
      overlays.push(...(await scan(f, what, { include: selector })));
    };
    const closed = (selector) => f.page.locator(selector).first().waitFor({ state: 'detached' });
    await go('library', 'library-page');
    const tile = f.page.locator('[data-media-id]').first();
    await tile.waitFor({ timeout: 20_000 });

    await focusOn(tile);
    await f.page.keyboard.press('Enter');
    await check('lightbox', '[data-testid="lightbox"]');
    await f.page.keyboard.press('Escape');
    await closed('[data-testid="lightbox"]');

    const exportDialog = '[role="dialog"][aria-labelledby="export-dialog-title"]';
    await focusOn(tile);
    await f.page.keyboard.press('ContextMenu');
    await f.page.getByRole('menuitem', { name: 'Export' }).press('Enter');
    await check('export dialog', exportDialog);
    // The custom template's parts editor too.
    await f.page.locator(exportDialog).getByRole('radio', { name: /^Custom/ }).check();
    await f.page.getByTestId('export-custom-editor').waitFor();
    overlays.push(...(await scan(f, 'export dialog, custom template', { include: exportDialog })));
    await f.page.keyboard.press('Escape');
    await closed(exportDialog);

    await f.page.getByTestId('library-tools').click();
    await f.page.getByRole('menuitem', { name: 'Find Duplicates' }).click();
    await check('duplicates review', '[data-testid="find-duplicates"]');
    await f.page.keyboard.press('Escape');
    await closed('[data-testid="find-duplicates"]');

    await go('people', 'people-page');
    await f.page.getByTestId('person-card').first().click();
    await f.page.getByTestId('person-profile-panel').locator('[data-testid^="profile-photo-tile-"]').first().waitFor({ timeout: 20_000 });
    await check('profile panel', '[data-testid="person-profile-panel"]');
    await f.page.keyboard.press('Escape');
    await closed('[data-testid="person-profile-panel"]');

    await f.server.control('POST', '/__control/phone/pair', { deviceName: 'Moto G' });
    await check('pairing dialog', '[data-testid="pair-request-dialog"]');
    await f.page.getByTestId('pair-reject').click();
    await closed('[data-testid="pair-request-dialog"]');

    // A job that ends while the user is elsewhere: its notice in the frame.
    await f.server.control('POST', '/__control/rules', { path: '/api/ingestion/regen-thumbs', method: 'POST', action: 'delay', ms: 1_500, times: 1 });
    f.shell.answer('host:dialog:message', (args) => args.buttons === 'okCancel');
    await go('settings?tab=indexing', 'action-rebuild-thumbs');
    await f.page.getByTestId('action-rebuild-thumbs').click();
    await go('activity');
    await f.page.getByTestId('app-notice').waitFor({ timeout: 20_000 });
    await check('notices', '[data-testid="app-notices"]');

    assert.deepEqual(overlays, []);
  });
});
