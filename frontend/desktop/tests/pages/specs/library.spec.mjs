import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DESKTOP_VIEWPORT, createFixture, disposeFixture, focusOn, freshPagePerTest, resultsDir, streamOpen, until } from '../lib/fixture.mjs';
import { openLibrary, tileIds } from '../lib/library.mjs';

const OUT = resultsDir('library');

/** What has the focus: a tile's file id, else the element's tag. */
const focused = (f) => f.page.evaluate(() => document.activeElement?.getAttribute('data-media-id') ?? document.activeElement?.tagName ?? null);
/** The file id of the first tile whose row reaches into the scrolling box's view. */
const topTile = (f) =>
  f.page.evaluate(() => {
    const box = document.querySelector('[data-testid="library-scroll"]').getBoundingClientRect();
    const shown = [...document.querySelectorAll('[data-media-id]')]
      .map((e) => ({ r: e.getBoundingClientRect(), id: e.getAttribute('data-media-id') }))
      .filter(({ r }) => r.bottom > box.top + 2 && r.top < box.bottom)
      .sort((a, b) => a.r.top - b.r.top || a.r.left - b.r.left);
    return shown[0]?.id ?? null;
  });
/** Whether the tile of `id` is wholly inside the scrolling box's view. */
const inView = (f, id) =>
  f.page.evaluate((id) => {
    const box = document.querySelector('[data-testid="library-scroll"]').getBoundingClientRect();
    const r = document.querySelector(`[data-media-id="${id}"]`)?.getBoundingClientRect();
    return Boolean(r) && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
  }, id);

/** The top tile once the grid has drawn the rows of its scroll position. */
const settledTopTile = (f) =>
  until(async () => {
    const a = await topTile(f);
    await f.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    return a !== null && a === (await topTile(f)) ? a : null;
  }, { what: 'a settled grid' });

const lastList = async (f) => {
  const list = (await f.server.requests('/api/files')).filter((r) => new URLSearchParams(r.search).get('limit') === '50');
  return Object.fromEntries(new URLSearchParams(list.at(-1)?.search ?? ''));
};

describe('library against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('browses the sample library with thumbnails, archive badges and screenshots in light and dark', async () => {
    await openLibrary(f);
    assert.deepEqual(await tileIds(f), [7, 6, 5, 8, 4, 3, 2, 9, 1]);
    assert.equal(await f.text('library-counter'), '9 files');
    await until(async () => (await f.page.locator('[data-media-id] img').count()) === 7, { what: 'seven thumbnails' });
    // The video's thumbnail was cut by ffmpeg; only the video carries the play mark.
    assert.equal(await f.page.locator('[data-media-id="8"] img').count(), 1);
    assert.deepEqual(
      await f.page.locator('[data-media-id]:has([data-testid="video-thumb-mark"])').evaluateAll((tiles) => tiles.map((t) => t.dataset.mediaId)),
      ['8'],
    );
    const badge = f.page.getByTestId('archive-status-4');
    assert.equal(await badge.textContent(), 'Needs attention');
    assert.equal(await badge.getAttribute('title'), 'The last sync of this file failed.');
    assert.equal(await f.page.getByTestId('archive-status-1').count(), 0);
    for (const mode of ['light', 'dark']) {
      await f.page.evaluate((dark) => document.documentElement.classList.toggle('dark', dark), mode === 'dark');
      const file = join(OUT, `library-grid-${mode}.png`);
      await f.page.screenshot({ path: file });
      console.log(`screenshot: ${file}`);
    }
    await f.page.evaluate(() => document.documentElement.classList.remove('dark'));
  });

  it('filters by media, screenshots, needs attention and device', async () => {
    await openLibrary(f);
    await f.page.getByTestId('filter-image').click();
    await until(async () => (await tileIds(f)).join() === '6,4,3,2,1', { what: 'photos' });
    assert.deepEqual(await lastList(f), { limit: '50', offset: '0', mediaType: 'image', sourceKind: 'not_screenshot', needsAttention: 'false' });
    assert.equal(await f.text('library-counter'), '5 photos');
    await f.page.getByTestId('filter-screenshots').click();
    await until(async () => (await tileIds(f)).join() === '5', { what: 'screenshots' });
    assert.deepEqual(await lastList(f), { limit: '50', offset: '0', sourceKind: 'screenshot', needsAttention: 'false' });
    await f.page.getByTestId('filter-any').click();
    await f.page.getByTestId('filter-needs-attention').click();
    await until(async () => (await tileIds(f)).join() === '4', { what: 'needs attention' });
    await f.page.getByTestId('filter-needs-attention').click();
    const device = f.page.getByTestId('library-device-filter');
    await device.waitFor();
    assert.deepEqual(await device.locator('option').allTextContents(), ['All devices', 'Pixel 8 (6)', 'Lena’s iPhone (3)', 'This computer']);
    await device.selectOption('d-9a41c3e7');
    await until(async () => (await tileIds(f)).join() === '8,4,3', { what: 'one phone' });
    await device.selectOption('null');
    await f.page.getByTestId('library-empty').waitFor();
    assert.equal(await f.text('library-empty'), 'No media files');
    assert.equal((await lastList(f)).deviceId, 'null');
    await device.selectOption('all');
    await until(async () => (await tileIds(f)).length === 9, { what: 'all again' });
  });

  it('narrows by the timeline down to one day', async () => {
    await openLibrary(f);
    await f.page.getByTestId('timeline-mode-years').click();
    const buckets = f.page.getByTestId('timeline-bucket');
    await until(async () => (await buckets.allTextContents()).join('|') === '2024 9', { what: 'year buckets' });
    await buckets.first().click();
    assert.equal(await buckets.first().getAttribute('aria-pressed'), 'true');
    await f.page.getByTestId('timeline-mode-months').click();
    await until(async () => (await buckets.allTextContents()).join('|') === 'Jun 2024 3|May 2024 3|Apr 2024 3', { what: 'month buckets' });
    await buckets.nth(1).click();
    await until(async () => (await tileIds(f)).join() === '8,4,3', { what: 'May' });
    const q = await lastList(f);
    assert.deepEqual([q.dateMode, q.dateFrom, q.dateTo], ['timeline', '2024-05-01', '2024-05-31']);
    await f.page.getByTestId('timeline-mode-days').click();
    await until(async () => (await buckets.allTextContents()).join('|') === 'May 3, 2024 3', { what: 'day buckets' });
    await buckets.first().click();
    await until(async () => (await lastList(f)).dateTo === '2024-05-03', { what: 'one day' });
    await f.page.getByTestId('timeline-mode-all').click();
    await until(async () => (await tileIds(f)).length === 9, { what: 'all dates' });
  });

  it('searches with match badges and hides the timeline meanwhile', async () => {
    await openLibrary(f);
    const input = f.page.getByTestId('library-search-input');
    await input.fill('lena');
    await until(async () => (await tileIds(f)).join() === '6', { what: 'lena result' });
    assert.deepEqual(await f.page.getByTestId('person-badge').allTextContents(), ['Lena']);
    assert.equal(await f.page.getByTestId('match-badge').count(), 0);
    assert.equal(await f.text('library-counter'), '1 result');
    assert.equal(await f.page.getByTestId('timeline').count(), 0);
    await input.fill('meadow colour');
    await until(async () => (await f.page.getByTestId('match-badge').allTextContents()).join() === 'Caption,Semantic,colour', { what: 'reasons' });
    await input.fill('zebra');
    await f.page.getByTestId('library-empty').waitFor();
    assert.equal(await f.text('library-empty'), 'No results for "zebra"');
    await input.fill('   ');
    await until(async () => (await tileIds(f)).length === 9, { what: 'browse list back' });
    const searches = await f.server.requests('/api/search');
    assert.equal(searches.length, 3, 'one request per settled query, none for spaces');
  });

  it('selects with Shift, opens the context menu on the selection, and hands it to the export dialog', async () => {
    await openLibrary(f);
    await f.page.getByTestId('select-mode').click();
    const tile = (id) => f.page.locator(`[data-media-id="${id}"]`);
    await tile(6).click();
    await tile(3).click({ modifiers: ['Shift'] });
    assert.equal(await f.text('selection-count'), '5 selected');
    await tile(4).click({ button: 'right' });
    await f.page.getByTestId('library-context-menu').waitFor();
    assert.deepEqual(await f.page.getByTestId('library-context-menu').getByRole('menuitem').allTextContents(), ['Export', 'Mark as screenshot', 'Not a screenshot', 'Remove']);
    await f.page.getByRole('menuitem', { name: 'Export' }).click();
    assert.equal(await f.text('stub-export-ids'), '6,5,8,4,3');
    await f.page.getByTestId('stub-export-close').click();
    await tile(1).click({ button: 'right' });
    await f.page.getByRole('menuitem', { name: 'Export' }).click();
    assert.equal(await f.text('stub-export-ids'), '1');
    await f.page.getByTestId('stub-export-close').click();
    await tile(2).click({ button: 'right' });
    await f.page.keyboard.press('Escape');
    await f.page.getByTestId('library-context-menu').waitFor({ state: 'detached' });
    await f.page.getByTestId('select-cancel').click();
    await tile(2).click();
    assert.equal(await f.text('stub-lightbox-file'), 'IMG_20240412_190211.png');
    await f.page.keyboard.press('Escape');
    await f.page.getByTestId('stub-lightbox').waitFor({ state: 'detached' });
  });

  it('a context menu opened in the bottom right corner stays inside the window', async () => {
    await openLibrary(f);
    const { width, height } = DESKTOP_VIEWPORT;
    // A right-click whose pointer sits at the window's corner.
    await f.page.locator('[data-media-id="1"]').evaluate((el, [x, y]) => {
      el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 }));
    }, [width - 3, height - 3]);
    const box = await f.page.getByTestId('library-context-menu').boundingBox();
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height, `menu at ${JSON.stringify(box)}`);
    await f.page.keyboard.press('Escape');
  });

  it('reloads once on a burst of file:ready events', async () => {
    await openLibrary(f);
    await streamOpen(f);
    const before = (await f.server.requests('/api/files')).filter((r) => r.search.includes('limit=50')).length;
    for (let i = 0; i < 5; i++) await f.server.emit('file:ready', { fileId: i });
    await until(async () => (await f.server.requests('/api/files')).filter((r) => r.search.includes('limit=50')).length === before + 1, { what: 'one reload' });
  });

  it('collections: cards, a detail and back without a new request', async () => {
    await f.server.control('DELETE', '/__control/requests');
    await f.open('collections');
    await f.page.getByTestId('collection-card').first().waitFor();
    assert.deepEqual(await f.page.getByTestId('collection-name').allTextContents(), ['📅 2024', '🗓 June 2024', '👥 Lena', '✨ Screenshots', 'Favourites']);
    assert.equal(await f.page.getByTestId('collection-cover').last().textContent(), '📁');
    await f.page.getByTestId('collection-card').first().click();
    await f.page.getByTestId('collection-detail-name').waitFor();
    assert.equal(await f.text('collection-detail-count'), '9 files');
    assert.equal(await f.page.getByTestId('collection-tile').count(), 9);
    await until(async () => (await f.page.getByTestId('collection-tile').locator('img').count()) === 7, { what: 'detail thumbnails' });
    await f.page.getByTestId('collections-back').click();
    assert.equal(await f.page.getByTestId('collection-card').count(), 5);
    assert.equal((await f.server.requests('/api/collections')).length, 1);
  });

  it('after the selection toolbar leaves with its export, the focus is on the exported tile', async () => {
    await openLibrary(f);
    await f.page.getByTestId('select-mode').click();
    const id = String((await tileIds(f))[2]);
    await f.page.locator(`[data-media-id="${id}"]`).click();
    await focusOn(f.page.getByTestId('selection-toolbar').getByRole('button', { name: 'Export' }));
    await f.page.keyboard.press('Enter');
    await focusOn(f.page.getByTestId('stub-export-done'));
    await f.page.keyboard.press('Enter');
    await f.page.getByTestId('selection-toolbar').waitFor({ state: 'detached' });
    await until(async () => (await focused(f)) === id, { what: 'focus on the exported tile' });
  });

  // Changes the library: keep these last in this group.
  it('an arriving file shows at once and its late thumbnail follows', async () => {
    await openLibrary(f);
    await streamOpen(f);
    const { id } = await f.server.control('POST', '/__control/library/ingest', { thumbnail: false });
    await until(async () => (await tileIds(f))[0] === id, { what: 'arrived tile', timeout: 20_000 });
    assert.equal(await f.page.locator(`[data-media-id="${id}"] img`).count(), 0);
    await f.server.control('POST', '/__control/library/thumbnail', { fileId: id });
    await until(async () => (await f.page.locator(`[data-media-id="${id}"] img`).count()) === 1, { what: 'late thumbnail', timeout: 20_000 });
  });

  it('a focused tile that an arriving file moves to the next row keeps the focus', async () => {
    await openLibrary(f);
    await streamOpen(f);
    const columns = Number(await f.page.getByTestId('library-grid').getAttribute('data-columns'));
    const ids = await tileIds(f);
    assert.ok(ids.length > columns, 'more than one row');
    const last = String(ids[columns - 1]);
    await focusOn(f.page.locator(`[data-media-id="${last}"]`));
    const { id } = await f.server.control('POST', '/__control/library/ingest', {});
    await until(async () => (await tileIds(f))[0] === id, { what: 'arrived tile', timeout: 20_000 });
    assert.equal(await f.page.evaluate(() => document.activeElement?.getAttribute('data-media-id')), last);
  });
});

describe('library at scale', () => {
  let f;

  before(async () => {
    f = await createFixture({ serverEnv: { TOVRIN_REFERENCE_SYNTHETIC_FILES: '20000' }, viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  const listPages = async () => (await f.server.requests('/api/files')).filter((r) => r.search.includes('limit=50')).length;
  /** Scrolls to the bottom `times` times, each time until the next page is in. */
  async function scrollPages(times) {
    const scroll = f.page.getByTestId('library-scroll');
    for (let i = 0; i < times; i++) {
      const before = await listPages();
      await scroll.evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await until(async () => (await listPages()) > before && (await f.page.getByTestId('load-more-sentinel').textContent()) === '', { what: 'next page' });
    }
    return scroll;
  }

  /** The id of the first tile wholly inside the scroll box (top row, then leftmost). */
  const firstWholeTile = (scroll) =>
    scroll.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const whole = [...el.querySelectorAll('[data-media-id]')]
        .map((t) => ({ id: Number(t.getAttribute('data-media-id')), r: t.getBoundingClientRect() }))
        .filter(({ r }) => r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5);
      whole.sort((a, b) => a.r.top - b.r.top || a.r.left - b.r.left);
      return whole[0]?.id ?? null;
    });

  it('pages of 50 while scrolling keep the tile elements bounded', async () => {
    await openLibrary(f);
    await scrollPages(12);
    assert.equal(await f.text('library-counter'), '20009 files');
    const pages = (await f.server.requests('/api/files')).filter((r) => r.search.includes('limit=50'));
    assert.ok(pages.length >= 10, `pages requested: ${pages.length}`);
    const tiles = await f.page.locator('[data-media-id]').count();
    assert.ok(tiles < 200, `tile elements: ${tiles}`);
  });

  it('an event while the lightbox is open reloads on close, keeping the loaded rows and the scroll position', async () => {
    await openLibrary(f);
    await streamOpen(f);
    const scroll = await scrollPages(4);
    const loaded = await listPages();
    await scroll.evaluate((el) => el.scrollTo(0, el.scrollHeight - el.clientHeight * 3));
    const place = () => scroll.evaluate((el) => ({ top: el.scrollTop, height: el.scrollHeight }));
    const before = await place();
    const ids = await tileIds(f);
    const viewed = ids[Math.floor(ids.length / 2)];
    await f.page.locator(`[data-media-id="${viewed}"]`).click();
    await f.page.getByTestId('stub-lightbox').waitFor();
    await f.server.emit('file:ready', { fileId: viewed });
    await f.page.getByTestId('stub-lightbox-close').click();
    // Every loaded row is asked for again, and the grid stays where it was.
    const reloads = async () => (await f.server.requests('/api/files')).filter((r) => r.search.includes(`limit=${loaded * 50}&offset=0&`)).length;
    await until(async () => (await reloads()) === 1 && (await f.text('library-counter')) === '20009 files', { what: 'reload in place' });
    assert.deepEqual(await place(), before);
    assert.equal(await f.page.locator(`[data-media-id="${viewed}"]`).count(), 1);
  });

  it('a reload in place against a server that grants 50 rows a request asks on until every loaded row is back', async () => {
    await f.server.control('POST', '/__control/library/max-page', { maxPage: 50 });
    try {
      await openLibrary(f);
      await streamOpen(f);
      const scroll = await scrollPages(3);
      await scroll.evaluate((el) => el.scrollTo(0, el.scrollHeight - el.clientHeight * 2));
      const place = () => scroll.evaluate((el) => ({ top: el.scrollTop, height: el.scrollHeight }));
      const before = await place();
      // What the user sees is the first whole tile and the offset; the rendered
      // window of a virtualised grid may grow or shrink by a row around them.
      const first = await firstWholeTile(scroll);
      await f.server.control('DELETE', '/__control/requests');
      await f.server.emit('file:ready', { fileId: first });
      const reload = async () => (await f.server.requests('/api/files')).map((r) => Object.fromEntries(new URLSearchParams(r.search))).map((q) => `${q.offset}+${q.limit}`);
      await until(async () => (await reload()).join() === '0+200,50+150,100+100,150+50', { what: 'the reload in four requests' });
      await until(async () => (await firstWholeTile(scroll)) === first && (await f.text('library-counter')) === '20009 files', {
        what: 'the same first tile after the reload',
      });
      assert.deepEqual(await place(), before);
    } finally {
      await f.server.control('POST', '/__control/library/max-page', { maxPage: null });
    }
  });


  it('new search results start at the top; clearing the search and coming back to the page bring back the place', async () => {
    await openLibrary(f);
    const scroll = await scrollPages(2);
    await scroll.evaluate((el) => el.scrollTo(0, Math.floor(el.scrollHeight / 2)));
    const place = await settledTopTile(f);
    const input = f.page.getByTestId('library-search-input');
    await input.fill('img');
    await until(async () => (await f.text('library-counter')) === '50 results', { what: 'results' });
    assert.equal(await scroll.evaluate((el) => el.scrollTop), 0, 'results start at the top');
    await input.fill('');
    await until(async () => /^\d+ files$/.test(await f.text('library-counter')), { what: 'the browse list back' });
    assert.equal(await settledTopTile(f), place, 'the place back after the search');

    await f.page.getByTestId('harness-to-collections').click();
    await f.page.getByTestId('collection-card').first().waitFor();
    await f.page.getByTestId('harness-to-library').click();
    await until(async () => /^\d+ files$/.test(await f.text('library-counter')), { what: 'the library back' });
    assert.equal(await settledTopTile(f), place, 'the place back on return');
  });

  it('closing the lightbox after stepping many files shows the last one viewed, with the focus on its tile', async () => {
    await openLibrary(f);
    const first = (await tileIds(f))[0];
    await f.page.locator(`[data-media-id="${first}"]`).click();
    const shown = f.page.getByTestId('stub-lightbox-file');
    for (let i = 0; i < 70; i++) {
      const before = await shown.getAttribute('data-id');
      await f.page.keyboard.press('ArrowRight');
      await until(async () => (await shown.getAttribute('data-id')) !== before, { what: `step ${i + 1}` });
    }
    const viewed = await shown.getAttribute('data-id');
    await f.page.keyboard.press('Escape');
    await f.page.getByTestId('stub-lightbox').waitFor({ state: 'detached' });
    await until(async () => (await focused(f)) === viewed && (await inView(f, viewed)), { what: 'the viewed tile in view and focused' });
  });

  it('more search results ask with limit + 50 and the answer\'s query', async () => {
    await openLibrary(f);
    await f.page.getByTestId('library-search-input').fill('img');
    await until(async () => (await f.text('library-counter')) === '50 results', { what: 'first results' });
    await f.page.getByTestId('library-scroll').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await until(async () => (await f.text('library-counter')) === '100 results', { what: 'more results' });
    assert.equal(await f.page.getByTestId('load-more-sentinel').count(), 1, 'more is still offered');
  });

  // Changes the library: keep it last in this group.
  it('after a removal from the keyboard the focus is on the next tile', async () => {
    f.shell.answer('host:dialog:message', () => true);
    await openLibrary(f);
    const ids = (await tileIds(f)).map(String);
    await focusOn(f.page.locator(`[data-media-id="${ids[2]}"]`));
    await f.page.keyboard.press('Shift+F10');
    await f.page.getByTestId('library-context-menu').waitFor();
    await f.page.keyboard.press('End');
    await f.page.keyboard.press('Enter');
    await f.page.locator(`[data-media-id="${ids[2]}"]`).waitFor({ state: 'detached' });
    await until(async () => (await focused(f)) === ids[3], { what: 'focus on the next tile' });
  });
});
