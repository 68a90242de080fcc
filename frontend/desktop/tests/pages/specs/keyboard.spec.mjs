// Keys alone: the buttons inside a chip or a tile act on Enter and Space, a
// focused player keeps the arrows, menus walk and close like the tile menu, and
// focus lands on a control near the one that went away.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { APP_DIST, DESKTOP_VIEWPORT, createFixture, disposeFixture, focusOn, freshPagePerTest, until } from '../lib/fixture.mjs';
import { openLibrary, openPeople, showsFocusMark } from '../lib/library.mjs';

const focused = (f) =>
  f.page.evaluate(() => {
    const a = document.activeElement;
    return a && a !== document.body ? (a.getAttribute('aria-label') ?? a.getAttribute('data-testid') ?? a.textContent?.trim().slice(0, 40)) : 'BODY';
  });
const focusInside = (f, selector) => f.page.evaluate((sel) => Boolean(document.querySelector(sel)?.contains(document.activeElement)), selector);

/** Gives the first person three more faces of other files, so the profile has several photos. */
async function morePhotosForFirstPerson(f) {
  const { profiles } = await f.server.control('GET', '/api/faces/profiles');
  const person = profiles[0];
  let given = 0;
  for (let id = 1; id <= 12 && given < 3; id += 1) {
    const answer = await f.server.control('GET', `/api/faces/by-file/${id}`).catch(() => null);
    const face = (answer?.faces ?? []).find((x) => x.personId === null);
    if (!face) continue;
    await f.server.control('POST', `/api/faces/profiles/${person.id}/assign-face`, { faceId: face.id });
    given += 1;
  }
}

describe('the keyboard does what the mouse does', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('export template parts: Enter and Space on a part\'s buttons move and remove it, and focus stays with the part', async () => {
    await openLibrary(f, 'library-tools');
    await focusOn(f.page.locator('[data-media-id="3"]'));
    await f.page.keyboard.press('ContextMenu');
    await f.page.getByRole('menuitem', { name: 'Export' }).press('Enter');
    const dialog = f.page.getByRole('dialog', { name: 'Export selected files' });
    await dialog.getByRole('radio', { name: /^Custom/ }).check();
    const box = f.page.locator('#export-custom-template');
    await box.fill('{year}_{month}_{day}{ext}');
    await box.press('Tab');
    await until(async () => (await f.page.getByTestId('export-template-part').count()) === 6, { what: 'six parts' });

    await focusOn(dialog.getByRole('button', { name: 'Move {year} right' }));
    await f.page.keyboard.press('Enter');
    await until(async () => (await box.inputValue()) === '_{year}{month}_{day}{ext}', { what: 'moved right by Enter' });
    assert.equal(await focused(f), 'Move {year} right', 'focus stays on the moved part');
    await f.page.keyboard.press('Space');
    await until(async () => (await box.inputValue()) === '_{month}{year}_{day}{ext}', { what: 'moved right again by Space' });
    assert.equal(await focused(f), 'Move {year} right');
    await f.page.keyboard.press('Shift+Tab');
    assert.equal(await focused(f), '{year}', 'the part\'s own select button');
    await f.page.keyboard.press('Shift+Tab');
    assert.equal(await focused(f), 'Move {year} left');
    await f.page.keyboard.press('Enter');
    await until(async () => (await box.inputValue()) === '_{year}{month}_{day}{ext}', { what: 'moved left by Enter' });
    assert.equal(await focused(f), 'Move {year} left');

    await focusOn(dialog.getByRole('button', { name: 'Remove {month}' }));
    await f.page.keyboard.press('Enter');
    await until(async () => (await box.inputValue()) === '_{year}_{day}{ext}', { what: 'removed by Enter' });
    assert.equal(await focused(f), '_', 'focus on the part that took its place');
  });

  it('after an export from the selection bar, which then goes, focus lands on a control nearby', async () => {
    f.shell.answer('host:dialog:open', () => '/home/tester/Exports');
    f.shell.answer('host:dialog:message', () => true);
    await openLibrary(f, 'library-tools');
    await f.page.getByTestId('select-mode').click();
    await f.page.locator('[data-media-id="2"]').click();
    await f.page.locator('[data-media-id="1"]').click();
    const bar = f.page.getByRole('toolbar', { name: 'Selection actions' });
    await focusOn(bar.getByRole('button', { name: 'Export' }));
    await f.page.keyboard.press('Enter');
    const dialog = f.page.getByRole('dialog', { name: 'Export selected files' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Choose folder' }).click();
    await until(async () => (await f.text('export-destination')) === '/home/tester/Exports', { what: 'folder' });
    await focusOn(f.page.getByTestId('export-submit'));
    await f.page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await bar.waitFor({ state: 'detached' });
    await until(async () => (await focused(f)) !== 'BODY', { what: 'focus on a control', timeout: 5_000 }).catch(async (e) => {
      throw new Error(`${e.message}; focus is on ${await focused(f)}`);
    });
  });

  it('a focused video in the lightbox takes the arrow keys; the lightbox steps only from elsewhere', async () => {
    await openLibrary(f, 'lightbox');
    await focusOn(f.page.locator('[data-media-id="8"]'));
    await f.page.keyboard.press('Enter');
    const video = f.page.locator('[data-testid="lightbox"] video');
    await video.waitFor();
    await focusOn(video);
    const position = () => f.page.evaluate(() => document.querySelector('[data-testid="lightbox"] video')?.isConnected ?? false);
    await f.page.keyboard.press('ArrowRight');
    await f.page.keyboard.press('ArrowLeft');
    // Had the arrows stepped, another file (a picture) would be on screen.
    assert.equal(await position(), true);
    assert.equal(await f.page.evaluate(() => document.activeElement?.tagName), 'VIDEO');
    await focusOn(f.page.getByTestId('lightbox').getByRole('button', { name: /close/i }).first());
    await f.page.keyboard.press('ArrowRight');
    await video.waitFor({ state: 'detached' });
  });

  // Runs after the other people test: it takes photos away from the person.
  it('profile panel: Enter on "Remove from profile" removes the photo, in cover mode too, and never opens or picks it', async () => {
    await morePhotosForFirstPerson(f);
    await f.open('people');
    await f.page.getByTestId('person-card').first().click();
    const panel = f.page.getByTestId('person-profile-panel');
    const tiles = panel.locator('[data-testid^="profile-photo-tile-"]');
    await tiles.first().waitFor();
    await until(async () => (await tiles.count()) >= 3, { what: 'three photos or more' });
    const before = await tiles.count();
    await focusOn(tiles.first().getByRole('button', { name: 'Remove from profile' }));
    await f.page.keyboard.press('Enter');
    await until(async () => (await tiles.count()) === before - 1, { what: 'one photo removed' });
    assert.equal(await f.page.getByTestId('profile-viewer').count(), 0, 'the photo view did not open');

    await panel.getByRole('button', { name: 'Change profile photo' }).click();
    const cover = () => panel.evaluate((el) => el.querySelector('[data-profile-head="true"]')?.getAttribute('data-profile-photo') ?? null);
    const coverBefore = await cover();
    const last = tiles.last();
    const lastId = await last.getAttribute('data-profile-photo');
    await focusOn(last.getByRole('button', { name: 'Remove from profile' }));
    await f.page.keyboard.press('Enter');
    await until(async () => (await tiles.count()) === before - 2, { what: 'second photo removed in cover mode' });
    assert.equal(await panel.locator(`[data-profile-photo="${lastId}"]`).count(), 0);
    assert.equal(await cover(), coverBefore, 'the cover did not change');
  });

  it('chat: Clear, Cancel and the confirmation leave focus on a control beside them', async () => {
    await f.server.control('POST', '/__control/chat', { advancedEnabled: false });
    await f.open('chat');
    await f.page.getByTestId('chat-empty').waitFor();
    await f.page.getByTestId('chat-input').fill('meadow');
    await f.page.getByTestId('chat-input').press('Enter');
    await f.page.getByTestId('chat-user-message').waitFor();
    // Clear is usable while a question is out; the steps below start once the answer is in.
    await f.page.getByTestId('chat-assistant-message').waitFor();
    await until(async () => (await f.page.getByTestId('chat-busy').count()) === 0, { what: 'the answer in' });
    await focusOn(f.page.getByTestId('chat-clear'));
    await f.page.keyboard.press('Enter');
    await until(async () => (await focused(f)) === 'chat-clear-cancel', { what: 'focus on Cancel' });
    await f.page.keyboard.press('Enter');
    await until(async () => (await focused(f)) === 'chat-clear', { what: 'focus back on Clear' });
    await f.page.keyboard.press('Enter');
    await f.page.keyboard.press('Shift+Tab');
    assert.equal(await focused(f), 'chat-clear-confirm');
    await f.page.keyboard.press('Enter');
    await f.page.getByTestId('chat-empty').waitFor();
    await until(async () => (await focused(f)) === 'chat-input', { what: 'focus on the field' });
  });

  it('the library Tools menu walks by arrows, closes on Escape and when Tab leaves it', async () => {
    await openLibrary(f, 'library-tools');
    const tools = f.page.getByTestId('library-tools');
    const menu = f.page.getByRole('menu', { name: /tools/i });
    await focusOn(tools);
    await f.page.keyboard.press('Enter');
    await menu.waitFor();
    await until(async () => (await focused(f)) === 'Find Duplicates', { what: 'focus on the first entry' });
    await f.page.keyboard.press('ArrowDown');
    assert.equal(await focused(f), 'Find Duplicates', 'the one entry wraps to itself');
    await f.page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await focused(f), 'library-tools');
    await f.page.keyboard.press('Enter');
    await menu.waitFor();
    await f.page.keyboard.press('Tab');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await tools.getAttribute('aria-expanded'), 'false');
  });

  it('the Places Sort menu walks by arrows and closes on Escape, back on its button', async () => {
    await f.open('map');
    await f.page.getByTestId('map-page').waitFor();
    const sort = f.page.getByRole('button', { name: 'Sort' });
    await focusOn(sort);
    await f.page.keyboard.press('Enter');
    const menu = f.page.getByTestId('map-page').getByRole('menu');
    await menu.waitFor();
    const first = await focused(f);
    await f.page.keyboard.press('ArrowDown');
    assert.notEqual(await focused(f), first, 'ArrowDown moves to another entry');
    await f.page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await sort.getAttribute('aria-expanded'), 'false');
    assert.equal(await focused(f), 'Sort');
  });

  it('the editor picker\'s "…" menu walks by arrows, Home and End, closes on Escape and when Tab leaves it', async () => {
    const gimp = { id: 'app:/usr/bin/gimp', name: 'gimp', target: '/usr/bin/gimp', isVimbrel: false, isSystemDefault: false };
    const krita = { id: 'app:/usr/bin/krita', name: 'krita', target: '/usr/bin/krita', isVimbrel: false, isSystemDefault: false };
    f.shell.answer('list_photo_editors', () => [gimp, krita]);
    await openLibrary(f, 'lightbox');
    await focusOn(f.page.locator('[data-media-id="3"]'));
    await f.page.keyboard.press('ContextMenu');
    await f.page.getByRole('menuitem', { name: 'Edit a copy with…' }).press('Enter');
    const picker = f.page.getByRole('dialog', { name: 'Choose a photo editor' });
    const actions = picker.getByRole('button', { name: 'gimp actions' });
    await focusOn(actions);
    await f.page.keyboard.press('Enter');
    const menu = picker.getByRole('menu');
    await menu.waitFor();
    await until(async () => (await focused(f)) === 'Open a copy', { what: 'focus on the first entry' });
    await f.page.keyboard.press('ArrowDown');
    assert.equal(await focused(f), 'Set gimp as default');
    await f.page.keyboard.press('End');
    assert.equal(await focused(f), 'Hide from list');
    await f.page.keyboard.press('ArrowDown');
    assert.equal(await focused(f), 'Open a copy', 'ArrowDown wraps');
    await f.page.keyboard.press('ArrowUp');
    assert.equal(await focused(f), 'Hide from list', 'ArrowUp wraps');
    await f.page.keyboard.press('Home');
    assert.equal(await focused(f), 'Open a copy');
    await f.page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await focused(f), 'gimp actions', 'Escape goes back to the button');
    assert.equal(await picker.count(), 1, 'the picker itself stays open');
    await f.page.keyboard.press('Enter');
    await menu.waitFor();
    await f.page.keyboard.press('End');
    await f.page.keyboard.press('Tab');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await actions.getAttribute('aria-expanded'), 'false');
  });

  it('a long phone name stays inside its card; the search field shows only our clear button', async () => {
    await f.page.setViewportSize({ width: 900, height: 800 });
    await f.open('devices');
    const card = f.page.getByTestId('phone-card').filter({ hasText: 'Pixel 8' });
    await card.waitFor();
    await card.getByRole('button', { name: 'Add display name' }).click();
    const input = f.page.getByTestId('phone-alias-input');
    await input.fill('W'.repeat(64));
    await input.press('Enter');
    const name = f.page.getByTestId('phone-name').filter({ hasText: 'WWWW' });
    await name.waitFor();
    const [nameBox, cardBox] = [await name.boundingBox(), await name.locator('xpath=ancestor::li[1]').boundingBox()];
    assert.ok(nameBox.x + nameBox.width <= cardBox.x + cardBox.width, `name ends at ${nameBox.x + nameBox.width}, card at ${cardBox.x + cardBox.width}`);

    await f.page.setViewportSize(DESKTOP_VIEWPORT);
    await openLibrary(f, 'library');
    const search = f.page.getByTestId('library-search-input');
    await search.fill('sunrise');
    // The browser's own clear button is a pseudo-element: a rule that hides it must apply to the field.
    const hidden = await search.evaluate((el) =>
      [...document.styleSheets].some((sheet) =>
        [...sheet.cssRules].some((r) => {
          const sel = r.selectorText ?? '';
          return sel.includes('::-webkit-search-cancel-button') && r.style.display === 'none' && el.matches(sel.replace(/::-webkit-search-cancel-button/g, ''));
        }),
      ),
    );
    assert.equal(hidden, true, 'the native clear button is hidden');
    assert.equal(await showsFocusMark(search), true, 'the focused search field shows where the focus is');
  });
});

// The people harness stands in for the export dialog; the built interface has the real one.
describe('the keyboard in the built interface', () => {
  let f;

  before(async () => {
    f = await createFixture({ root: APP_DIST, viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('profile panel: after its own Export closes, focus is back on Export', async () => {
    await f.open('people');
    await f.page.getByTestId('person-card').first().click({ timeout: 20_000 });
    const panel = f.page.getByTestId('person-profile-panel');
    await panel.locator('[data-testid^="profile-photo-tile-"]').first().waitFor();
    const exportButton = panel.getByRole('button', { name: 'Export', exact: true });
    await focusOn(exportButton);
    await f.page.keyboard.press('Enter');
    const dialog = f.page.locator('[role="dialog"][aria-labelledby="export-dialog-title"]');
    await dialog.waitFor();
    await until(() => focusInside(f, '[role="dialog"][aria-labelledby="export-dialog-title"]'), { what: 'focus in the export dialog' });
    await f.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await until(async () => (await focused(f)) === 'Export', { what: 'focus back on Export' }).catch(async (e) => {
      throw new Error(`${e.message}; focus is on ${await focused(f)}`);
    });
  });
});
