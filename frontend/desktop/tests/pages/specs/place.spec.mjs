// A long library: the lightbox goes on past the loaded files, a filter change
// starts at the top, and a stored phone that is gone reads as all devices.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { DESKTOP_VIEWPORT, createFixture, disposeFixture, freshPagePerTest, until } from '../lib/fixture.mjs';
import { openLibrary } from '../lib/library.mjs';

const shownName = (f) => f.page.getByTestId('lightbox-facts').locator('span').first().textContent();
const listRequests = async (f) => (await f.server.requests('/api/files')).map((r) => new URLSearchParams(r.search)).filter((p) => p.get('limit') !== '1');

describe('a library of 409 files', () => {
  let f;

  before(async () => {
    // 400 synthetic records and the nine sample files.
    f = await createFixture({ viewport: DESKTOP_VIEWPORT, serverEnv: { TOVRIN_REFERENCE_SYNTHETIC_FILES: '400' } });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('the lightbox steps past the 50th file into the next page', async () => {
    await openLibrary(f, 'lightbox');
    await f.page.locator('[data-media-id]').first().click();
    await f.page.getByTestId('lightbox').waitFor();
    const seen = [await shownName(f)];
    for (let i = 1; i < 50; i += 1) {
      await f.page.keyboard.press('ArrowRight');
      await until(async () => (await shownName(f)) !== seen.at(-1), { what: `file ${i + 1}` });
      seen.push(await shownName(f));
    }
    assert.equal(await f.page.getByRole('button', { name: 'Next' }).isDisabled(), false, 'Next is on at the last loaded file');
    await f.page.getByRole('button', { name: 'Next' }).click();
    await until(async () => (await shownName(f)) !== seen.at(-1), { what: 'file 51' });
    assert.ok((await listRequests(f)).some((p) => p.get('offset') === '50'), 'the next page was loaded');
    await f.page.keyboard.press('ArrowRight');
    await until(async () => !seen.includes(await shownName(f)) && (await shownName(f)) !== seen.at(-1), { what: 'file 52' });
  });

  it('a filter change made deep in the list starts the new list at the top', async () => {
    await openLibrary(f, 'library');
    const scroll = f.page.getByTestId('library-scroll');
    for (let i = 0; i < 3; i += 1) {
      const asked = (await listRequests(f)).length;
      await scroll.evaluate((el) => (el.scrollTop = el.scrollHeight));
      await until(async () => (await listRequests(f)).length > asked && (await f.page.getByTestId('load-more-sentinel').textContent()) === '', { what: `page ${i + 2}` });
    }
    assert.ok((await scroll.evaluate((el) => el.scrollTop)) > 1000, 'deep in the list');
    await f.page.getByTestId('filter-image').click();
    await until(async () => (await f.page.getByTestId('library-counter').textContent())?.includes('photos'), { what: 'the photo list' });
    await until(async () => (await scroll.evaluate((el) => el.scrollTop)) === 0, { what: 'the top of the new list', timeout: 5_000 });
  });

  it('a stored phone that is no longer listed falls back to all devices', async () => {
    await f.open('library');
    await f.page.evaluate(() => localStorage.setItem('tovrin.libraryBrowsePrefs.v1', JSON.stringify({ deviceFilter: 'd-merged-away', mediaFilter: 'any' })));
    await openLibrary(f, 'library');
    const select = f.page.getByTestId('library-device-filter');
    await select.waitFor();
    assert.equal(await select.inputValue(), 'all');
    await until(async () => (await listRequests(f)).length > 0, { what: 'a list request' });
    const last = (await listRequests(f)).at(-1);
    assert.equal(last.get('deviceId'), null, 'the list is not narrowed to the gone phone');
    assert.equal(await f.page.evaluate(() => JSON.parse(localStorage.getItem('tovrin.libraryBrowsePrefs.v1')).deviceFilter), 'all');
  });
});
