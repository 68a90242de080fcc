import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DESKTOP_VIEWPORT, createFixture, disposeFixture, freshPagePerTest, resultsDir, until } from '../lib/fixture.mjs';

const OUT = resultsDir('maps');

const rows = (f) => f.page.locator('[data-place-row="true"]').evaluateAll((els) => els.map((e) => e.textContent));
const loadedTiles = (f) =>
  f.page.locator('[data-testid="map-photo-tile"] img').evaluateAll((els) => els.filter((e) => e.complete && e.naturalWidth > 0).map((e) => e.getAttribute('alt')));

async function openMap(f) {
  await f.open('map');
  await f.page.getByTestId('map-page').waitFor();
  await until(async () => (await rows(f)).length === 4, { what: 'place rows' });
}

describe('places map against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('draws the built-in world with one marker per place and lists the places', async () => {
    await openMap(f);
    assert.match(await f.text('map-page'), /5 geotagged files/);
    const list = await rows(f);
    assert.match(list[0], /^Paris.*2$/);
    assert.ok(list.some((r) => r.includes('35.3606° N, 138.7274° E')));
    assert.equal(await f.page.getByTestId('map-marker').count(), 4);
    assert.ok((await f.page.locator('[data-testid="world-land"] path').count()) > 100);
    // The outline is stretched over the whole map area.
    const land = await f.page.getByTestId('world-land').boundingBox();
    const area = await f.page.getByTestId('world-outline').boundingBox();
    assert.deepEqual([Math.round(land.width), Math.round(land.height)], [Math.round(area.width), Math.round(area.height)]);
    // Paris sits where the projection puts it: (2.35 + 180) / 360 across, (90 − 48.86) / 180 down.
    const paris = await f.page.getByTestId('map-marker').first().boundingBox();
    const cx = paris.x + paris.width / 2 - area.x;
    const cy = paris.y + paris.height / 2 - area.y;
    assert.ok(Math.abs(cx / area.width - 182.35 / 360) < 0.01, `x ${cx / area.width}`);
    assert.ok(Math.abs(cy / area.height - 41.14 / 180) < 0.01, `y ${cy / area.height}`);
    assert.deepEqual(f.consoleLines.filter((l) => l.includes('Content Security Policy')), []);
    const file = join(OUT, 'map-world.png');
    await f.page.screenshot({ path: file });
    console.log(`screenshot: ${file}`);
  });

  it('a marker opens its photos under a map focused on the place; the title closes them', async () => {
    await openMap(f);
    await f.page.getByRole('button', { name: 'Paris' }).first().click();
    await f.page.getByTestId('photo-grid').waitFor();
    assert.equal(await f.text('photo-grid-title'), 'Paris');
    await until(async () => (await loadedTiles(f)).join() === 'IMG_20240412_190211.png,IMG_20240412_081530.png', { what: 'photo thumbnails' });
    assert.equal(await f.page.getByTestId('world-land').count(), 0);
    assert.ok((await f.page.getByTestId('grid-line').count()) > 0);
    const file = join(OUT, 'map-paris.png');
    await f.page.screenshot({ path: file });
    console.log(`screenshot: ${file}`);
    await f.page.getByTestId('map-title').click();
    await f.page.getByTestId('photo-grid').waitFor({ state: 'detached' });
    assert.equal(await f.page.getByTestId('world-land').count(), 1);
  });

  it('a spot without a city lists its photo; the viewer shows its coordinates', async () => {
    await openMap(f);
    await f.page.locator('[data-place-row="true"]', { hasText: '35.3606° N' }).click();
    await until(async () => (await loadedTiles(f)).join() === 'IMG_20240503_124512.png', { what: 'the spot photo' });
    await f.page.getByRole('button', { name: 'IMG_20240503_124512.png' }).click();
    await f.page.getByTestId('map-file-viewer').waitFor();
    assert.match(await f.text('map-file-info'), /35\.3606° N, 138\.7274° E/);
    await f.page.keyboard.press('Escape');
    await f.page.getByTestId('map-file-viewer').waitFor({ state: 'detached' });
  });

  it('a new cover is kept by the server and shown after a reload', async () => {
    await openMap(f);
    await f.page.locator('[data-place-row="true"]', { hasText: 'Paris' }).click();
    await until(async () => (await loadedTiles(f)).length === 2, { what: 'photo thumbnails' });
    await f.page.getByRole('button', { name: 'Change cover photo' }).click();
    await f.page.getByRole('button', { name: 'IMG_20240412_081530.png' }).click();
    await until(async () => (await f.page.getByText('Choose a photo for this city.').count()) === 0, { what: 'cover mode to end' });
    const places = await f.server.control('GET', '/api/map/places?lang=en');
    assert.equal(places.places[0].coverFileId, 1);
  });

  it('the live map asks first and, with no street server reachable, falls back to the outline', async () => {
    // The street server is never reached from a test: its address fails at once.
    await f.page.route('https://tiles.openfreemap.org/**', (route) => route.abort('internetdisconnected'));
    await openMap(f);
    f.shell.answer('host:dialog:message', () => true); // the user agrees
    await f.page.getByTestId('live-map-switch').click();
    await until(async () => (await f.page.evaluate(() => localStorage.getItem('tovrin.map.liveChoice'))) === 'on', { what: 'stored choice' });
    await until(async () => (await f.page.getByText('Streets are unavailable.').count()) === 1, { what: 'the fallback to the outline' });
    assert.ok(f.shell.names().includes('host:dialog:message'), 'the confirmation was asked');
  });
});
