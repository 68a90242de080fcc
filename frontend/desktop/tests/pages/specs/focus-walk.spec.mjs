// Every page of the router, in the built app (its own entry and wiring), walked
// with the keys alone: each action that removes or replaces the control it was
// pressed on, or closes what holds it, leaves the focus on a control, never on
// <body>, where Enter and Space do nothing; never on a destructive control the
// user did not press, where the next Return would delete; and never outside the
// part of the frame where the user acted (the sidebar is not the page).
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { APP_DIST, DESKTOP_VIEWPORT, createFixture, disposeFixture, focusOn, freshPagePerTest, painted, until } from '../lib/fixture.mjs';
import { routePaths } from '../lib/routes.mjs';

const PIXEL = 'd-5f2c81a0';

/** What holds the focus: <body>, or the control's role-ish tag and name. */
const focusName = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (a === null || a === document.body) return '<body>';
    return (a.getAttribute('aria-label') ?? a.textContent ?? '').trim() || a.tagName.toLowerCase();
  });

/** A library photo's bytes, as a user would pick the same photo from disk. */
async function libraryPhoto(f, fileId) {
  const res = await fetch(`http://127.0.0.1:${f.server.port}/api/media/${fileId}`, { headers: { 'X-Tovrin-Token': f.server.token() } });
  assert.equal(res.status, 200);
  return Buffer.from(await res.arrayBuffer());
}

const gone = (locator) => locator.waitFor({ state: 'detached', timeout: 15_000 });

// What the user pressed in the step being walked: the names of the controls, and the part of the frame.
// A part of the frame is marked data-focus-region; an overlay drawn outside them all is its own.
async function pressing(locator) {
  await locator.evaluate((el) => {
    const region = el.closest('[data-focus-region]')?.getAttribute('data-focus-region') ?? 'overlay';
    const name = (el.getAttribute('aria-label') ?? el.textContent ?? '').trim();
    window.__walk = { names: [...(window.__walk?.names ?? []), name], region };
  });
}
const press = async (locator, key = 'Enter') => {
  await focusOn(locator);
  await pressing(locator);
  await locator.page().keyboard.press(key);
};
/** Return held on a control: one press, then the key's repeats, then its release. */
const hold = async (locator, repeats = 8) => {
  await focusOn(locator);
  await pressing(locator);
  const { keyboard } = locator.page();
  // A second down of a key that is down is sent as a repeat.
  for (let i = 0; i <= repeats; i++) {
    await keyboard.down('Enter');
    await painted({ page: locator.page() });
  }
  await keyboard.up('Enter');
};
/** The focus once it has settled on something (a page that loads takes it when drawn). */
const settledFocus = async (page, what) => {
  await until(async () => (await focusName(page)) !== '<body>', { what: `the focus placed after ${what}` }).catch(() => {});
  return focusName(page);
};

/**
 * The three properties every keyed action keeps: the focus is on something, not on a
 * destructive control the user did not press, and in the part of the frame where the user acted
 * (inside the open overlay, if any).
 */
async function focusProblems(page) {
  return page.evaluate(() => {
    const region = (el) => el.closest('[data-focus-region]')?.getAttribute('data-focus-region') ?? 'overlay';
    const a = document.activeElement;
    if (a === null || a === document.body) return ['the focus is on <body>'];
    const problems = [];
    const walk = window.__walk ?? { names: [], region: 'page' };
    const name = (a.getAttribute('aria-label') ?? a.textContent ?? '').trim();
    if (a.closest('[data-destructive="true"]') && !walk.names.includes(name)) problems.push(`the focus is on the destructive ${JSON.stringify(name)}, which the user did not press`);
    const here = region(a);
    const acted = walk.region ?? 'page';
    const frame = (r) => r === 'sidebar' || r === 'status';
    if ((frame(here) || frame(acted)) && here !== acted) problems.push(`the focus is in the ${here} after an action in the ${acted}: ${JSON.stringify(name)}`);
    const modals = [...document.querySelectorAll('[aria-modal="true"]')].filter((m) => m.getClientRects().length > 0);
    const top = modals.at(-1);
    if (top && !top.contains(a)) problems.push(`the focus is outside the open overlay: ${JSON.stringify(name)}`);
    return problems;
  });
}

/**
 * With an overlay open, Tab goes round it: every control in it that can be used (enabled, drawn or
 * drawn on hover) must take the focus and be drawn while it has it. A control shown only under the
 * pointer, or taken out of the Tab order with tabindex -1, is otherwise one the keyboard cannot use.
 * The focus is put back where it was.
 */
async function overlayTabProblems(page) {
  const count = await page.evaluate(() => {
    const modals = [...document.querySelectorAll('[aria-modal="true"]')].filter((m) => m.getClientRects().length > 0);
    const top = modals.at(-1);
    if (!top) return 0;
    // A control shown on hover (a class such as group-hover:flex or hover:opacity-100).
    const hoverShown = (el) => /(?:^|\s)(?:group-|peer-)?hover(?:\/[\w-]+)?:(?:flex|block|inline|inline-flex|inline-block|grid|visible|opacity-[1-9]\d*)(?:\s|$)/.test(el.getAttribute('class') ?? '');
    const drawn = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const CONTROL = 'button, input:not([type="hidden"]), select, textarea, a[href], [role="button"], [role="menuitem"], [role="tab"], [role="checkbox"], [role="switch"], [role="link"]';
    // A widget whose items share one stop of the Tab order, the others at tabindex -1, moved between with arrows.
    const COMPOSITE = '[role="tablist"], [role="menu"], [role="menubar"], [role="radiogroup"], [role="listbox"], [role="grid"], [role="tree"], [role="treegrid"], [role="toolbar"]';
    // Out of the Tab order on purpose: what only takes the focus from the page (a heading, the overlay's
    // own box), and a widget's item whose widget has its stop on itself or on another item.
    const leftOutOfTab = (el) => {
      if (el.getAttribute('tabindex') !== '-1') return false;
      if (!el.matches(CONTROL)) return true;
      const widget = el.parentElement?.closest(COMPOSITE);
      if (!widget || !top.contains(widget)) return false;
      return widget.tabIndex >= 0 || [...widget.querySelectorAll(CONTROL)].some((item) => item !== el && item.tabIndex >= 0);
    };
    const controls = [...top.querySelectorAll(`${CONTROL}, [tabindex]`)].filter((el) => {
      if (el.matches(':disabled') || el.closest('[inert]') || leftOutOfTab(el)) return false;
      // Of a radio group Tab visits the checked one.
      if (el instanceof HTMLInputElement && el.type === 'radio' && !el.checked && top.querySelector(`input[type="radio"][name="${el.name}"]:checked`)) return false;
      const hoverShownHere = (el) => {
      for (let x = el; x && x !== top; x = x.parentElement) if (hoverShown(x)) return true;
      return false;
    };
    return drawn(el) || hoverShownHere(el);
    });
    controls.forEach((el, i) => el.setAttribute('data-walk-control', String(i)));
    document.activeElement?.setAttribute('data-walk-back', '');
    window.__tabbed = { seen: [], unseen: [] };
    return controls.length;
  });
  if (count === 0) return [];
  for (let i = 0; i < count + 2; i++) {
    await page.keyboard.press('Tab');
    await page.evaluate(async () => {
      const a = document.activeElement;
      const id = a?.getAttribute('data-walk-control');
      if (id === null || id === undefined) return;
      // A reveal may fade in: the state once its transitions have ended.
      await Promise.all(document.getAnimations().filter((x) => x instanceof CSSTransition).map((x) => x.finished.catch(() => {})));
      let shown = a.getClientRects().length > 0 && getComputedStyle(a).visibility !== 'hidden';
      for (let el = a; shown && el; el = el.parentElement) shown = Number(getComputedStyle(el).opacity) > 0;
      window.__tabbed[shown ? 'seen' : 'unseen'].push(id);
    });
  }
  return page.evaluate(() => {
    const name = (el) => (el.getAttribute('aria-label') ?? el.textContent ?? '').trim() || el.tagName.toLowerCase();
    const problems = [];
    for (const el of document.querySelectorAll('[data-walk-control]')) {
      const id = el.getAttribute('data-walk-control');
      if (window.__tabbed.unseen.includes(id)) problems.push(`${JSON.stringify(name(el))} is not drawn while it has the focus`);
      else if (!window.__tabbed.seen.includes(id)) problems.push(`Tab never reaches ${JSON.stringify(name(el))} in the open overlay`);
      el.removeAttribute('data-walk-control');
    }
    const back = document.querySelector('[data-walk-back]');
    back?.removeAttribute('data-walk-back');
    back?.focus();
    return problems;
  });
}

// Per route: the actions to walk, each with what the focus must then be on (any control when
// not said), or the reason the page has none. A new page fails the walk until it is given its line.
const WALKS = {
  '/activity': [
    {
      what: 'the recent-file viewer: Next to the last file, Return held there stays on it',
      async setup(f) {
        const transfer = (body) => f.server.control('POST', '/__control/phone/transfer', { deviceId: PIXEL, ...body });
        await transfer({ action: 'start', filesTotal: 3, bytesTotal: 3000 });
        await transfer({ action: 'progress', files: 3, bytes: 3000 });
        await transfer({ action: 'done' });
      },
      async act({ page }) {
        const tiles = page.getByTestId('recent-tile');
        await until(async () => (await tiles.count()) > 1, { what: 'recent files', timeout: 30_000 });
        await press(tiles.first());
        const position = page.getByTestId('recent-viewer-position');
        await position.waitFor();
        const next = page.getByRole('button', { name: 'Next' });
        for (let i = 0; i < 20 && (await next.getAttribute('aria-disabled')) !== 'true'; i++) await press(next);
        const shown = await position.textContent();
        const [at, of] = shown.split('/').map((n) => n.trim());
        assert.equal(at, of, 'at the last file');
        await hold(next);
        assert.equal(await position.textContent(), shown);
      },
      focus: 'Next',
      after: async ({ page }) => {
        await page.keyboard.press('Escape');
        await gone(page.getByTestId('recent-file-viewer'));
      },
    },
    {
      what: 'Browse Library → on a first visit: the library\'s start, not the sidebar',
      async act({ page }) {
        await press(page.getByRole('link', { name: 'Browse Library →' }));
        await page.getByTestId('library-page').waitFor();
        await settledFocus(page, 'the library was drawn');
      },
    },
    {
      what: 'history Back to Activity, then Ask AI → on a first visit',
      async act({ page }) {
        await page.goBack();
        const ask = page.getByRole('link', { name: 'Ask AI →' });
        await ask.waitFor();
        await press(ask);
        await page.getByTestId('chat-input').waitFor();
        await settledFocus(page, 'the chat was drawn');
      },
    },
    {
      what: 'history Back, then Forward to the chat: the focus follows in the page',
      async act({ page }) {
        await page.goBack();
        await page.getByRole('link', { name: 'Ask AI →' }).waitFor();
        await settledFocus(page, 'Back');
        assert.deepEqual(await focusProblems(page), [], 'after Back');
        await page.goForward();
        await page.getByTestId('chat-input').waitFor();
        await settledFocus(page, 'Forward');
      },
    },
  ],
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
    {
      what: 'Computer Sync on a Backup Copy with local changes: Remove these items asks, on Cancel',
      async act({ page, f }) {
        await f.server.control('POST', '/__control/computer-sync', {
          role: 'replica',
          peerRole: 'primary',
          localChanges: [
            { name: 'DCIM/edited.jpg', size: 2048 },
            { name: 'DCIM/other.jpg', size: 4096 },
          ],
          stuck: [],
        });
        await f.open('devices');
        await press(page.getByRole('button', { name: 'Computer Sync' }));
        await press(page.getByRole('button', { name: 'Remove these items from this computer' }));
        await page.getByTestId('local-changes-confirm').waitFor();
      },
      focus: 'Cancel',
    },
    {
      what: 'Cancel, then Return held on Remove these items: nothing is removed',
      async act({ page, f }) {
        await press(page.getByTestId('local-changes-confirm').getByRole('button', { name: 'Cancel' }));
        await until(async () => (await focusName(page)) === 'Remove these items from this computer', { what: 'back on the button that asked' });
        await hold(page.getByRole('button', { name: 'Remove these items from this computer' }));
        await painted(f);
        const removals = (await f.server.requests('/api/sync/local-changes/force-remove')).filter((r) => r.method === 'POST');
        assert.deepEqual(removals, [], 'no removal was sent');
        assert.equal(await f.text('local-changes-count'), '2 items on this computer differ from Primary');
      },
    },
    {
      what: 'Delete permanently, pressed on purpose: the box goes, the focus stays in the page',
      async act({ page }) {
        const confirm = page.getByTestId('local-changes-confirm');
        if ((await confirm.count()) === 0) await press(page.getByRole('button', { name: 'Remove these items from this computer' }));
        await press(confirm.getByRole('button', { name: 'Delete permanently' }));
        await gone(page.getByTestId('local-changes-box'));
      },
      after: ({ f }) => f.server.control('POST', '/__control/computer-sync', { reset: true }),
    },
  ],
  '/library': [
    {
      what: 'the search field\'s own Clear',
      async act({ page }) {
        const field = page.getByTestId('library-search-input');
        await focusOn(field);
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
        await focusOn(next);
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
  '/chat': [
    {
      what: 'a question asked with Return, then Clear: its question opens on Cancel',
      setup: (f) => f.server.control('POST', '/__control/chat', { advancedEnabled: false }),
      async act({ page }) {
        const field = page.getByTestId('chat-input');
        await field.fill('meadow');
        await press(field);
        await page.getByTestId('chat-assistant-message').waitFor();
        await until(async () => (await page.getByTestId('chat-busy').count()) === 0, { what: 'the answer in' });
        await press(page.getByTestId('chat-clear'));
        await page.getByTestId('chat-clear-confirm').waitFor();
      },
      focus: 'Cancel',
    },
    {
      what: 'Cancel: back on Clear; Return held on Clear never clears',
      async act({ page }) {
        await press(page.getByTestId('chat-clear-cancel'));
        await until(async () => (await focusName(page)) === 'Clear', { what: 'back on Clear' });
        await hold(page.getByTestId('chat-clear'));
        assert.equal(await page.getByTestId('chat-assistant-message').count(), 1, 'the conversation kept');
      },
    },
    {
      what: 'Clear, confirmed: the field',
      async act({ page }) {
        if ((await page.getByTestId('chat-clear-confirm').count()) === 0) await press(page.getByTestId('chat-clear'));
        await press(page.getByTestId('chat-clear-confirm'));
        await page.getByTestId('chat-empty').waitFor();
      },
      focus: 'input',
    },
  ],
  '/people': [
    {
      what: 'Return held on a group\'s More options opens its menu once: no group hidden by the repeats',
      async act({ page, f }) {
        const cards = page.getByTestId('suggestion-card');
        await cards.first().waitFor();
        const ids = await cards.evaluateAll((els) => els.map((e) => e.getAttribute('data-cluster-id')));
        assert.ok(ids.length > 1, 'more than one group to walk on to');
        await hold(cards.first().getByRole('button', { name: 'More options' }));
        await painted(f);
        assert.deepEqual(await cards.evaluateAll((els) => els.map((e) => e.getAttribute('data-cluster-id'))), ids, 'every group still there');
        const hides = (await f.server.requests()).filter((r) => /^\/api\/faces\/clusters\/\d+\/hide$/.test(r.path));
        assert.deepEqual(hides, [], 'no group hidden');
      },
      focus: 'Hide this group from People',
      after: async ({ page }) => {
        await page.keyboard.press('Escape');
        await gone(page.getByRole('menuitem', { name: 'Hide this group from People' }));
      },
    },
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
      what: 'in the person panel, the photo viewer: Return held on Next at the last photo stays on it',
      async act({ page }) {
        const panel = page.getByTestId('person-profile-panel');
        await press(panel.locator('[data-testid^="profile-photo-tile-"] [data-profile-tile-action]').last());
        const position = page.getByTestId('profile-viewer-position');
        await position.waitFor();
        const next = page.getByTestId('profile-viewer-next');
        for (let i = 0; i < 20 && (await next.getAttribute('aria-disabled')) !== 'true'; i++) await press(next);
        const shown = await position.textContent();
        const details = page.getByTestId('profile-viewer').getByRole('button', { name: /details/i });
        const expanded = await details.getAttribute('aria-expanded');
        await hold(next);
        assert.equal(await position.textContent(), shown);
        assert.equal(await details.getAttribute('aria-expanded'), expanded, 'Show details untouched');
      },
      focus: 'Next',
      after: async ({ page }) => {
        await page.keyboard.press('Escape');
        await gone(page.getByTestId('profile-viewer'));
      },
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
    {
      what: 'Add Person with a reference face: every control of the dialog by Tab, the face\'s remove button too',
      async act({ page, f }) {
        await press(page.getByRole('button', { name: '+ Add Person' }));
        const dialog = page.getByTestId('add-person-dialog');
        const zone = dialog.getByTestId('add-person-drop');
        await zone.waitFor();
        const chooser = page.waitForEvent('filechooser');
        await press(zone);
        // Photo 4 holds one face.
        await (await chooser).setFiles({ name: 'face.png', mimeType: 'image/png', buffer: await libraryPhoto(f, 4) });
        await dialog.getByAltText('Reference 1').waitFor();
      },
      after: async ({ page }) => {
        await page.keyboard.press('Escape');
        await gone(page.getByTestId('add-person-dialog'));
      },
    },
    {
      what: 'a face rebuild closes the open person panel: the focus stays in the page, then goes to the people drawn again',
      async act({ page, f }) {
        await until(async () => (await f.server.emit('harness:noop', null)).delivered >= 1, { what: 'event stream open' });
        await press(page.getByTestId('person-card').first());
        await page.getByTestId('person-profile-panel').waitFor();
        await f.server.control('POST', '/__control/faces/rebuild', { state: 'running', done: 2, total: 8 });
        await page.getByTestId('people-rebuild').waitFor();
        await settledFocus(page, 'the panel closed');
        assert.deepEqual(await focusProblems(page), [], 'while the rebuild runs');
        await f.server.control('POST', '/__control/faces/rebuild', { state: 'idle', done: 8, total: 8 });
        await page.getByTestId('person-card').first().waitFor();
        await settledFocus(page, 'the people were drawn again');
      },
    },
  ],
  '/map': [
    {
      what: 'a place opened with Return, closed with the title: back on its row',
      async act({ page }) {
        const row = page.locator('[data-place-row="true"]', { hasText: 'Paris' });
        await press(row);
        await page.getByTestId('photo-grid').waitFor();
        await press(page.getByTestId('map-title'));
        await gone(page.getByTestId('photo-grid'));
      },
      focus: /^Paris/,
    },
    {
      what: 'the viewer: Return held on Next at the last photo stays on it',
      async act({ page }) {
        await press(page.locator('[data-place-row="true"]', { hasText: 'Paris' }));
        const tile = page.getByTestId('photo-grid').getByRole('button', { name: /\.png$/ }).last();
        await tile.waitFor();
        await press(tile);
        await page.getByTestId('map-file-viewer').waitFor();
        const next = page.getByTestId('map-file-viewer').getByRole('button', { name: 'Next' });
        for (let i = 0; i < 20 && (await next.getAttribute('aria-disabled')) !== 'true'; i++) await press(next);
        const info = await page.getByTestId('map-file-info').textContent();
        await hold(next);
        assert.equal(await page.getByTestId('map-file-info').textContent(), info);
      },
      focus: 'Next',
      after: async ({ page }) => {
        await page.keyboard.press('Escape');
        await gone(page.getByTestId('map-file-viewer'));
      },
    },
  ],
  '/collections': [
    {
      what: 'Try again after a failed read: the list drawn in its place, the focus in the page',
      setup: (f) => f.server.control('POST', '/__control/rules', { path: '/api/collections', method: 'GET', action: 'status', status: 500, body: '{"error":"busy"}', times: 1 }),
      async act({ page }) {
        const retry = page.getByRole('button', { name: 'Try again' });
        await press(retry);
        await page.getByTestId('collection-card').first().waitFor();
        await settledFocus(page, 'the list was drawn');
      },
    },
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
  '/sync': [
    {
      what: 'the guide opened and closed with Return stays on its button',
      async act({ page }) {
        const toggle = page.getByTestId('sync-guide-toggle');
        await press(toggle);
        await page.getByTestId('sync-guide-steps').waitFor();
        await press(toggle);
        await gone(page.getByTestId('sync-guide-steps'));
      },
      focus: /How to/i,
    },
  ],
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
    {
      what: 'a job that ends off its view: its notice takes no focus, and its dismiss by Return puts the focus back where the user was',
      async act({ page, f }) {
        await page.evaluate(() => {
          window.history.pushState({}, '', '/settings?tab=indexing');
          window.dispatchEvent(new PopStateEvent('popstate'));
        });
        await f.server.control('POST', '/__control/rules', { path: '/api/ingestion/regen-thumbs', method: 'POST', action: 'delay', ms: 1_500, times: 1 });
        f.shell.answer('host:dialog:message', (args) => args.buttons === 'okCancel');
        await page.getByTestId('action-rebuild-thumbs').click();
        await page.evaluate(() => {
          window.history.pushState({}, '', '/settings?tab=connection');
          window.dispatchEvent(new PopStateEvent('popstate'));
        });
        const beacon = page.getByRole('button', { name: 'Toggle phone discovery help' });
        // Disabled until its setting is read: the user can be on it only then.
        await focusOn(beacon);
        const notice = page.getByTestId('app-notice');
        await notice.waitFor({ timeout: 20_000 });
        assert.equal(await focusName(page), 'Toggle phone discovery help', 'the notice took no focus');
        await press(notice.getByRole('button', { name: /^Dismiss the notice: / }));
        await gone(notice);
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
        await f.page.evaluate(() => {
          window.__walk = { names: [], region: 'page' };
        });
        await step.act({ page: f.page, f });
        const now = await focusName(f.page);
        assert.notEqual(now, '<body>', `${route}: ${step.what}`);
        assert.deepEqual(await focusProblems(f.page), [], `${route}: ${step.what}`);
        if (step.focus !== undefined) {
          const ok = step.focus instanceof RegExp ? step.focus.test(now) : now === step.focus || (step.focus === 'input' && (await f.page.evaluate(() => document.activeElement?.tagName === 'INPUT')));
          assert.ok(ok, `${route}: ${step.what}: the focus on ${JSON.stringify(now)}, not ${step.focus}`);
        }
        assert.deepEqual(await overlayTabProblems(f.page), [], `${route}: ${step.what}: the open overlay by Tab`);
        await step.after?.({ page: f.page, f });
      }
    });
  }
});
