import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DESKTOP_VIEWPORT, createFixture, disposeFixture, freshPagePerTest, resultsDir, until } from '../lib/fixture.mjs';
import { groups, openPeople } from '../lib/library.mjs';

const OUT = resultsDir('people');

const loadedCrops = (f) =>
  f.page.locator('img[data-face-crop]').evaluateAll((els) => els.filter((e) => e.complete && e.naturalWidth > 0).map((e) => e.getAttribute('data-face-crop')));

describe('people against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('shows the named person, the groups with thumbnails, the merge pair and the hidden group with face crops', async () => {
    await openPeople(f);
    assert.equal(await f.page.getByTestId('person-card').count(), 1);
    assert.match(await f.page.getByTestId('person-card').textContent(), /Lena.*1 photo/);
    assert.deepEqual(await groups(f), ['101', '102', '103']);
    assert.equal(await f.page.getByTestId('merge-suggestion').getAttribute('data-merge-pair'), '102:103');
    await until(async () => (await loadedCrops(f)).sort().join() === '5,6,7,8', { what: 'face crops of the pair and the hidden group' });
    await until(async () => (await f.page.locator('[data-testid="suggestion-card"] img').count()) === 6, { what: 'group thumbnails' });
    const file = join(OUT, 'people-page.png');
    await f.page.screenshot({ path: file, fullPage: true });
    console.log(`screenshot: ${file}`);
  });

  it('Same joins the pair on the server and the page keeps one group', async () => {
    await openPeople(f);
    await f.page.getByRole('button', { name: 'Same' }).click();
    assert.equal(await f.page.getByTestId('people-merge-notice').textContent(), 'Joined both groups. All 3 photos are now one person.×');
    await until(async () => (await groups(f)).join() === '101,102', { what: 'joined groups' });
    assert.equal(await f.page.getByTestId('merge-suggestion').count(), 0);
  });

  it('Re-Compute sends the distance of the slider and waits out the preparing answers', async () => {
    await openPeople(f);
    await f.page.getByTestId('people-eps').fill('0.75');
    await f.page.getByRole('button', { name: 'Re-Compute' }).click();
    await until(async () => (await f.server.control('GET', '/__control/faces')).lastEps !== null, { what: 'recluster request' });
    assert.equal((await f.server.control('GET', '/__control/faces')).lastEps, 1.064);
    await f.page.getByRole('button', { name: 'Re-Compute' }).waitFor();
    assert.equal(await f.page.getByTestId('people-suggestions-status').textContent(), 'AI detected these people — tap to name them');
  });

  it('a rebuild replaces the page until it ends', async () => {
    await openPeople(f);
    await until(async () => (await f.server.emit('harness:noop', null)).delivered >= 1, { what: 'event stream open' });
    await f.server.control('POST', '/__control/faces/rebuild', { state: 'running', done: 2, total: 8 });
    await f.page.getByTestId('people-rebuild').waitFor();
    assert.equal(await f.page.getByRole('status').textContent(), 'Rebuilding People with an updated face model… (2 / 8)');
    await f.server.control('POST', '/__control/faces/rebuild', { state: 'idle', done: 8, total: 8 });
    await f.page.getByTestId('people-page').waitFor();
  });

  it('the person panel opens a photo full screen with its details and exports all photos', async () => {
    await openPeople(f);
    await f.page.getByTestId('person-card').click();
    const tile = f.page.getByTestId('profile-photo-tile-6');
    await tile.waitFor();
    assert.equal(await tile.getAttribute('data-profile-head'), 'true');
    await tile.click();
    await f.page.getByTestId('profile-viewer-image').waitFor();
    assert.match(await f.page.getByTestId('profile-photo-info-bar').textContent(), /IMG_20240615_164455\.png.*image\/png/);
    await f.page.getByRole('button', { name: 'Show details' }).click();
    await until(async () => (await f.page.getByTestId('profile-photo-details').textContent()).includes('Sample Camera'), { what: 'photo details' });
    assert.match(await f.page.getByTestId('profile-photo-details').textContent(), /Dimensions120 × 160/);
    await f.page.keyboard.press('Escape');
    assert.equal(await f.page.getByTestId('profile-viewer').count(), 0);
    await f.page.getByRole('button', { name: 'Export' }).click();
    assert.equal(await f.page.getByTestId('stub-export-ids').textContent(), 'Lena: 6');
  });
});
