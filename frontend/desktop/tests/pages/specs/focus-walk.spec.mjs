// Every page of the router, in the built app (its own entry and wiring), walked
// with the keys alone: each action that removes or replaces the control it was
// pressed on, or closes what holds it, leaves the focus on a control, never on
// <body>, where Enter and Space do nothing.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { APP_DIST, DESKTOP_VIEWPORT, createFixture, disposeFixture, freshPagePerTest, until } from '../lib/fixture.mjs';
import { routePaths } from '../lib/routes.mjs';

/** What holds the focus: <body>, or the control's role-ish tag and name. */
const focusName = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (a === null || a === document.body) return '<body>';
    return (a.getAttribute('aria-label') ?? a.textContent ?? '').trim() || a.tagName.toLowerCase();
  });

const gone = (locator) => locator.waitFor({ state: 'detached', timeout: 15_000 });
const press = async (locator, key = 'Enter') => {
  await locator.focus();
  await locator.page().keyboard.press(key);
};

// Per route: the actions to walk, each with what the focus must then be on (any control when
// not said), or the reason the page has none. A new page fails the walk until it is given its line.
const WALKS = {
  '/activity': 'its dismissible warnings need server states this walk does not make; they go through the same page-wide step the other pages walk',
  '/sync-history': [
    {
      what: 'Details opens the session panel, Close takes it away: back on its row',
      setup: (f) => f.server.control('POST', '/__control/sync-history', { action: 'sample' }),
      async act({ page }) {
        const open = page.getByRole('button', { name: 'Details' }).first();
        await press(open);
        const close = page.getByRole('button', { name: 'Close' }).first();
        await close.waitFor();
        await press(close);
        await gone(close);
      },
      focus: /Details$/,
    },
  ],
  '/devices': [
    {
      what: 'Forget a phone, confirmed: its card goes',
      async act({ page, f }) {
        f.shell.answer('host:dialog:message', () => true);
        const cards = page.getByTestId('phone-card');
        await cards.first().waitFor();
        const count = await cards.count();
        await press(cards.first().getByRole('button', { name: 'Forget device' }));
        await until(async () => (await cards.count()) === count - 1, { what: 'the card gone' });
      },
      focus: /auto-allow$/i,
    },
  ],
  '/library': [
    {
      what: 'the search field\'s own Clear',
      async act({ page }) {
        const field = page.getByTestId('library-search-input');
        await field.focus();
        await page.keyboard.type('beach');
        const clear = page.getByRole('button', { name: 'Clear', exact: true });
        await press(clear);
        await gone(clear);
      },
      focus: 'input',
    },
    {
      what: 'Enter held on Next at the last file stays on Next',
      async act({ page }) {
        const last = page.locator('[data-media-id]').last();
        await press(last);
        const name = page.getByTestId('lightbox-facts').locator('span').first();
        await name.waitFor();
        const next = page.getByRole('button', { name: 'Next' });
        await until(async () => (await next.getAttribute('aria-disabled')) === 'true', { what: 'Next at its end' });
        const shown = await name.textContent();
        await next.focus();
        for (let i = 0; i < 3; i++) await page.keyboard.press('Enter');
        assert.equal(await name.textContent(), shown);
      },
      focus: 'Next',
      after: async ({ page }) => {
        await page.keyboard.press('Escape');
        await gone(page.getByTestId('lightbox'));
      },
    },
    {
      what: 'Merge on an exact duplicate group, Keep all on a similar one',
      async act({ page }) {
        await press(page.getByTestId('library-tools'));
        await press(page.getByRole('menuitem', { name: 'Find Duplicates' }));
        const review = page.getByTestId('find-duplicates');
        const groups = review.getByTestId('duplicate-group');
        await groups.first().waitFor();
        const count = await groups.count();
        await press(review.getByRole('button', { name: 'Merge', exact: true }).first());
        await until(async () => (await groups.count()) === count - 1, { what: 'the group merged' });
        assert.notEqual(await focusName(page), '<body>', 'after Merge');
        await press(review.getByRole('tab', { name: /^Similar/ }));
        await press(review.getByRole('button', { name: 'Keep all' }).first());
        await until(async () => (await review.getByRole('button', { name: 'Keep all' }).count()) === 0, { what: 'the group kept' });
        assert.equal(await page.evaluate(() => !!document.activeElement?.closest('[data-testid="find-duplicates"]')), true, 'the focus inside the review');
      },
      after: async ({ page }) => {
        await page.keyboard.press('Escape');
        await gone(page.getByTestId('find-duplicates'));
      },
    },
  ],
  '/chat': 'its Clear and its confirmation hand the focus on themselves (keyboard.spec walks them)',
  '/people': [
    {
      what: 'Hide this group, from its card\'s menu',
      async act({ page }) {
        const card = page.getByTestId('suggestion-card').first();
        await card.waitFor();
        const id = await card.getAttribute('data-cluster-id');
        await press(card.getByRole('button', { name: 'More options' }));
        await press(card.getByRole('menuitem', { name: 'Hide this group from People' }));
        await gone(page.locator(`[data-testid="suggestion-card"][data-cluster-id="${id}"]`));
      },
    },
    {
      what: 'Dismiss — wrong grouping',
      async act({ page }) {
        const card = page.getByTestId('suggestion-card').first();
        const id = await card.getAttribute('data-cluster-id');
        await press(card.getByRole('button', { name: 'Dismiss — wrong grouping' }));
        await gone(page.locator(`[data-testid="suggestion-card"][data-cluster-id="${id}"]`));
      },
    },
    {
      what: 'in the person panel, Rename saved with Enter',
      async act({ page }) {
        await press(page.getByTestId('person-card').first());
        const panel = page.getByTestId('person-profile-panel');
        await press(panel.getByRole('button', { name: 'Rename' }));
        const field = panel.getByRole('textbox', { name: 'Rename' });
        await field.fill('Lena B');
        await field.press('Enter');
        await gone(field);
      },
      focus: 'Rename',
    },
    {
      what: 'in the person panel, Remove from profile',
      async act({ page }) {
        const panel = page.getByTestId('person-profile-panel');
        const tiles = panel.locator('[data-profile-photo]');
        await tiles.first().waitFor();
        const count = await tiles.count();
        await press(panel.getByRole('button', { name: 'Remove from profile' }).first());
        await until(async () => (await tiles.count()) === count - 1, { what: 'the photo removed' });
        assert.equal(await page.evaluate(() => !!document.activeElement?.closest('[data-testid="person-profile-panel"]')), true, 'the focus inside the panel');
      },
      after: async ({ page }) => {
        await page.keyboard.press('Escape');
        await gone(page.getByTestId('person-profile-panel'));
      },
    },
  ],
  '/map': 'nothing on it removes or replaces its own control; its viewer\'s steps are the library lightbox\'s',
  '/collections': [
    {
      what: 'a card opens its collection: the focus on Back',
      async act({ page }) {
        const card = page.getByTestId('collection-card').nth(1);
        await card.waitFor();
        await press(card);
        await page.getByTestId('collection-detail-name').waitFor();
      },
      focus: '← Back',
    },
    {
      what: 'Back: the focus on the card it was opened from',
      async act({ page }) {
        const back = page.getByTestId('collections-back');
        await press(back);
        await gone(back);
        assert.equal(await page.evaluate(() => document.activeElement === document.querySelectorAll('[data-testid="collection-card"]')[1]), true, 'the second card');
      },
    },
  ],
  '/sync': 'nothing on it removes or replaces its own control',
  '/settings': [
    {
      what: 'storage: a folder\'s Remove, then Cancel: back on Remove',
      async act({ page, f }) {
        const trips = join(f.server.dataDir, 'WalkTrips');
        mkdirSync(trips, { recursive: true });
        await page.evaluate(() => {
          window.history.pushState({}, '', '/settings?tab=storage');
          window.dispatchEvent(new PopStateEvent('popstate'));
        });
        await page.getByTestId('add-folder-path').fill(trips);
        await press(page.getByRole('button', { name: 'Add', exact: true }));
        const row = page.getByTestId('folder-row').filter({ hasText: trips });
        await press(row.getByRole('button', { name: 'Remove' }));
        const question = row.getByRole('alertdialog');
        assert.equal(await focusName(page), 'Cancel', 'the question takes the focus');
        await press(question.getByRole('button', { name: 'Cancel' }));
        await gone(question);
      },
      focus: 'Remove',
    },
    {
      what: 'storage: a folder\'s Remove, then Remove: its row goes',
      async act({ page }) {
        const row = page.getByTestId('folder-row').filter({ hasText: 'WalkTrips' });
        await press(row.getByRole('button', { name: 'Remove' }));
        await press(row.getByRole('alertdialog').getByRole('button', { name: 'Remove' }));
        await gone(row);
      },
    },
    {
      what: 'connection: a switch disabled while its change is out has the focus again',
      async act({ page, f }) {
        await page.evaluate(() => {
          window.history.pushState({}, '', '/settings?tab=connection');
          window.dispatchEvent(new PopStateEvent('popstate'));
        });
        const beacon = page.getByRole('button', { name: 'Toggle phone discovery help' });
        await beacon.waitFor();
        const was = await beacon.getAttribute('aria-pressed');
        await f.server.control('POST', '/__control/rules', { path: '/api/settings/beacon', method: 'POST', action: 'delay', ms: 800, times: 1 });
        await press(beacon, 'Space');
        await until(async () => (await beacon.getAttribute('aria-pressed')) !== was && (await beacon.isEnabled()), { what: 'the switch changed' });
      },
      focus: 'Toggle phone discovery help',
    },
  ],
};

describe('focus after every change, page by page, in the built app', () => {
  let f;

  before(async () => {
    f = await createFixture({ root: APP_DIST, viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  for (const route of routePaths()) {
    it(route, async () => {
      const walk = WALKS[route];
      assert.ok(walk !== undefined, `${route} has no line in the walk: give it its actions, or the reason it has none`);
      if (typeof walk === 'string') return;
      for (const step of walk) await step.setup?.(f);
      await f.page.addInitScript(() => localStorage.setItem('tovrin_language', 'en'));
      await f.open(route.slice(1));
      await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
      await f.page.getByTestId('page-loading').waitFor({ state: 'detached' }).catch(() => {});
      for (const step of walk) {
        await step.act({ page: f.page, f });
        const now = await focusName(f.page);
        assert.notEqual(now, '<body>', `${route}: ${step.what}`);
        if (step.focus !== undefined) {
          const ok = step.focus instanceof RegExp ? step.focus.test(now) : now === step.focus || (step.focus === 'input' && (await f.page.evaluate(() => document.activeElement?.tagName === 'INPUT')));
          assert.ok(ok, `${route}: ${step.what}: the focus on ${JSON.stringify(now)}, not ${step.focus}`);
        }
        await step.after?.({ page: f.page, f });
      }
    });
  }
});
