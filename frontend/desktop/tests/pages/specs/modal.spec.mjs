// Every overlay holds the keyboard: focus goes in when it opens, Tab and
// Shift+Tab stay inside, Escape closes the topmost one only, and focus goes
// back to what opened it.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DESKTOP_VIEWPORT, createFixture, disposeFixture, focusOn, freshPagePerTest, painted, streamOpen, until } from '../lib/fixture.mjs';
import { openLibrary, openPeople } from '../lib/library.mjs';

const PIXEL = 'd-5f2c81a0';
const pair = (f, deviceName) => f.server.control('POST', '/__control/phone/pair', { deviceName });
const card = (f, cluster) => f.page.locator(`[data-testid="suggestion-card"][data-cluster-id="${cluster}"]`);

/** Marks the element that opens an overlay, so the test can tell focus came back to it. */
async function markOpener(locator) {
  await locator.evaluate((el) => {
    document.querySelectorAll('[data-test-opener]').forEach((e) => e.removeAttribute('data-test-opener'));
    el.setAttribute('data-test-opener', '');
  });
}

const focusIn = (f, selector) => f.page.evaluate((sel) => Boolean(document.querySelector(sel)?.contains(document.activeElement)), selector);
const focusOnOpener = (f) => f.page.evaluate(() => document.activeElement?.hasAttribute('data-test-opener') ?? false);
const where = (f) => f.page.evaluate(() => {
  const a = document.activeElement;
  return a ? `${a.tagName} ${a.getAttribute('data-testid') ?? ''} ${a.getAttribute('aria-label') ?? a.textContent?.slice(0, 30)}` : 'none';
});

async function recentFiles(f) {
  await f.open('phones-activity');
  await f.page.getByTestId('activity-page').waitFor();
  await streamOpen(f);
  if ((await f.page.getByTestId('recent-tile').count()) === 0) {
    const transfer = (body) => f.server.control('POST', '/__control/phone/transfer', { deviceId: PIXEL, ...body });
    await transfer({ action: 'start', filesTotal: 3, bytesTotal: 3000 });
    await transfer({ action: 'progress', files: 3, bytes: 3000 });
    await transfer({ action: 'done' });
  }
  // The section shows its files once the finished transfer has left the live list.
  await until(async () => (await f.page.getByTestId('recent-tile').count()) > 1, { what: 'recent files', timeout: 30_000 });
}

async function personPanel(f) {
  await openPeople(f);
  await f.page.getByTestId('person-card').click();
  await f.page.getByTestId('person-profile-panel').locator('[data-testid^="profile-photo-tile-"]').first().waitFor();
}

// name, how to reach the opener, how it opens the overlay, the overlay, whether Escape closes it
// (the pairing dialogs close only through their buttons), and what must still be open below it.
const OVERLAYS = [
  {
    name: 'lightbox',
    opener: async (f) => (await openLibrary(f, 'lightbox'), f.page.locator('[data-media-id="3"]')),
    open: (f) => f.page.keyboard.press('Enter'),
    overlay: '[data-testid="lightbox"]',
  },
  {
    name: 'context menu',
    opener: async (f) => (await openLibrary(f, 'library-tools'), f.page.locator('[data-media-id="3"]')),
    open: (f) => f.page.keyboard.press('Shift+F10'),
    overlay: '[data-testid="library-context-menu"]',
  },
  {
    name: 'export',
    opener: async (f) => (await openLibrary(f, 'library-tools'), f.page.locator('[data-media-id="3"]')),
    open: async (f) => {
      await f.page.keyboard.press('ContextMenu');
      await f.page.getByRole('menuitem', { name: 'Export' }).press('Enter');
    },
    overlay: '[role="dialog"][aria-labelledby="export-dialog-title"]',
  },
  {
    name: 'Find Duplicates',
    opener: async (f) => (await openLibrary(f, 'library-tools'), f.page.getByTestId('library-tools')),
    open: async (f) => {
      await f.page.keyboard.press('Enter');
      await f.page.getByRole('menuitem', { name: 'Find Duplicates' }).press('Enter');
    },
    overlay: '[data-testid="find-duplicates"]',
  },
  {
    name: 'profile panel',
    opener: async (f) => (await openPeople(f), f.page.getByTestId('person-card')),
    open: (f) => f.page.keyboard.press('Enter'),
    overlay: '[data-testid="person-profile-panel"]',
  },
  {
    name: 'photo view',
    opener: async (f) => (await personPanel(f), f.page.locator('[data-testid^="profile-photo-tile-"] [data-profile-tile-action]').first()),
    open: (f) => f.page.keyboard.press('Enter'),
    overlay: '[data-testid="profile-viewer"]',
    below: '[data-testid="person-profile-panel"]',
  },
  {
    name: 'add person',
    opener: async (f) => (await openPeople(f, 'faces'), f.page.getByRole('button', { name: '+ Add Person' })),
    open: (f) => f.page.keyboard.press('Enter'),
    overlay: '[data-testid="add-person-dialog"]',
  },
  {
    name: 'group photo',
    opener: async (f) => (await openPeople(f, 'faces'), card(f, 102).getByRole('button', { name: 'Open this photo' }).first()),
    open: (f) => f.page.keyboard.press('Enter'),
    overlay: '[data-testid="group-photo-dialog"]',
  },
  {
    name: 'face search',
    opener: async (f) => (await openPeople(f, 'faces'), f.page.getByRole('button', { name: 'Search by Face' })),
    open: (f) => f.page.keyboard.press('Enter'),
    overlay: '[data-testid="face-search-dialog"]',
  },
  {
    name: 'recent-file viewer',
    opener: async (f) => (await recentFiles(f), f.page.getByTestId('recent-tile').first()),
    open: (f) => f.page.keyboard.press('Enter'),
    overlay: '[data-testid="recent-file-viewer"]',
  },
  {
    name: 'pairing request',
    opener: async (f) => (await recentFiles(f), f.page.getByTestId('recent-tile').first()),
    open: (f) => pair(f, 'Moto G'),
    overlay: '[data-testid="pair-request-dialog"]',
    escapeCloses: false,
    close: (f) => f.page.getByTestId('pair-reject').click(),
  },
  {
    name: 'merge',
    opener: async (f) => (await recentFiles(f), f.page.getByTestId('recent-tile').first()),
    open: async (f) => {
      await pair(f, 'Pixel 8');
      await f.page.getByTestId('pair-allow').click();
    },
    overlay: '[data-testid="merge-device-dialog"]',
    escapeCloses: false,
    close: (f) => f.page.getByTestId('merge-keep-both').click(),
  },
  {
    name: 'confirmation (switch sync folder)',
    opener: async (f) => {
      f.shell.answer('host:dialog:open', () => join(f.server.dataDir, 'Elsewhere'));
      await f.open('settings?tab=storage');
      await f.page.getByTestId('folder-primary').waitFor();
      return f.page.getByRole('button', { name: 'Change…' });
    },
    open: (f) => f.page.keyboard.press('Enter'),
    overlay: '[role="dialog"][aria-labelledby="switch-dialog-title"]',
  },
];

describe('overlays hold the keyboard', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  for (const o of OVERLAYS) {
    it(`${o.name}: focus moves in, Tab stays inside, Escape closes it only, focus returns`, async () => {
      const opener = await o.opener(f);
      await markOpener(opener);
      await focusOn(opener);
      await o.open(f);
      await f.page.locator(o.overlay).waitFor();
      await until(() => focusIn(f, o.overlay), { what: `focus inside the ${o.name}`, timeout: 5_000 });

      for (const shift of [false, true]) {
        for (let i = 0; i < 14; i += 1) {
          await f.page.keyboard.press(shift ? 'Shift+Tab' : 'Tab');
          assert.ok(await focusIn(f, o.overlay), `${shift ? 'Shift+' : ''}Tab ${i + 1} left the ${o.name} for ${await where(f)}`);
        }
      }

      await f.page.keyboard.press('Escape');
      if (o.escapeCloses === false) {
        await painted(f);
        assert.equal(await f.page.locator(o.overlay).count(), 1, `Escape leaves the ${o.name} open`);
        await o.close(f);
      }
      await f.page.locator(o.overlay).waitFor({ state: 'detached' });
      if (o.below) assert.equal(await f.page.locator(o.below).count(), 1, `the overlay below the ${o.name} stays open`);
      await until(() => focusOnOpener(f), { what: `focus back on the opener of the ${o.name}`, timeout: 5_000 }).catch(async (e) => {
        throw new Error(`${e.message}; focus is on ${await where(f)}`);
      });
    });
  }

  it('over the recent-file viewer the pairing dialog takes every key: arrows, Escape and Tab', async () => {
    await recentFiles(f);
    await f.page.getByTestId('recent-tile').first().click();
    await f.page.getByTestId('recent-viewer-image').waitFor();
    const position = await f.page.getByTestId('recent-viewer-position').textContent();
    await pair(f, 'Moto G');
    await f.page.getByTestId('pair-request-dialog').waitFor();
    await f.page.keyboard.press('ArrowRight');
    await f.page.keyboard.press('Escape');
    await painted(f);
    assert.equal(await f.page.getByTestId('recent-viewer-position').textContent(), position, 'the viewer below did not step');
    assert.equal(await f.page.getByTestId('recent-file-viewer').count(), 1, 'the viewer below stays open');
    await f.page.getByTestId('pair-reject').click();
    await f.page.getByTestId('pair-request-dialog').waitFor({ state: 'detached' });
    assert.ok(await focusIn(f, '[data-testid="recent-file-viewer"]'), 'focus is back in the viewer');
    await f.page.keyboard.press('ArrowRight');
    await until(async () => (await f.page.getByTestId('recent-viewer-position').textContent()) !== position, { what: 'the viewer steps again' });
  });

  it('the context menu opened from the keyboard walks its entries with the arrow keys', async () => {
    await openLibrary(f, 'library-tools');
    const tile = f.page.locator('[data-media-id="3"]');
    await focusOn(tile);
    await f.page.keyboard.press('Shift+F10');
    const menu = f.page.getByTestId('library-context-menu');
    await menu.waitFor();
    const entries = await menu.getByRole('menuitem').allTextContents();
    assert.ok(entries.length >= 3, `entries: ${entries}`);
    const focused = () => f.page.evaluate(() => document.activeElement?.textContent);
    assert.equal(await focused(), entries[0]);
    await f.page.keyboard.press('ArrowDown');
    assert.equal(await focused(), entries[1]);
    await f.page.keyboard.press('ArrowUp');
    await f.page.keyboard.press('ArrowUp');
    assert.equal(await focused(), entries.at(-1), 'ArrowUp from the first entry wraps to the last');
    await f.page.keyboard.press('Home');
    assert.equal(await focused(), entries[0]);
    // The menu sits at the tile, not at the window's corner.
    const [m, t] = await Promise.all([menu.boundingBox(), tile.boundingBox()]);
    assert.ok(m.x >= t.x && m.x <= t.x + t.width && m.y >= t.y && m.y <= t.y + t.height, 'the menu opens over the tile');
    await f.page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await f.page.evaluate(() => document.activeElement?.getAttribute('data-media-id')), '3');
  });
});
