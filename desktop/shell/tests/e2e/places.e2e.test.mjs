// Places in the real shell with the reference server: the map drawn by WebKitGTK,
// failures that come without text, paging through a large place, and the live
// map's question in the shell's own dialog.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { control, frameSettled, pixel, pressKey, requestsTo, screenshotPage, startShell, stopShell, waitFor, windowsNamed } from './harness.mjs';

const OUT = process.env.TOVRIN_E2E_OUT || path.resolve('e2e-output');
const PARIS_FILES = '/api/map/places/fr-paris/files';
const COPIES = 300; // Paris then holds 302 photos: one full page and 102 more.

describe('places in the shell', { timeout: 180000 }, () => {
  let run;
  let wd;
  const shown = (selector) => wd.run('return document.querySelector(arguments[0]) !== null', [selector]);
  const rows = () => wd.run(`return [...document.querySelectorAll('[data-place-row="true"]')].map((e) => e.textContent)`);
  const tiles = () => wd.run(`return [...document.querySelectorAll('[data-testid="map-photo-tile"]')].map((e) => e.getAttribute('aria-label'))`);
  const rule = (body) => control(run.home, 'POST', '/__control/rules', body);

  // Opens the map page anew, so that it loads again.
  async function openMap() {
    await wd.click('[data-testid="nav-activity"]');
    await waitFor('another page', async () => !(await shown('[data-testid="map-page"]')));
    await wd.click('[data-testid="nav-map"]');
    await waitFor('the map page', () => shown('[data-testid="map-page"]'));
  }

  async function openParis() {
    await openMap();
    await waitFor('the place rows', async () => (await rows()).length === 4);
    await wd.click(`//button[@data-place-row="true"][starts-with(normalize-space(), "Paris")]`);
  }

  before(async () => {
    run = await startShell({ TOVRIN_REFERENCE_CONTROL: '1' });
    wd = run.wd;
    await frameSettled(run);
    await control(run.home, 'POST', '/__control/places/copies', { from: 1, count: COPIES });
  });

  after(async () => {
    if (run) await stopShell(run);
  });

  it('draws the world, a marker for each place and the place list', async () => {
    await openMap();
    await waitFor('the place rows', async () => (await rows()).length === 4);
    assert.match((await rows())[0], /^Paris.*302$/);
    assert.match(await wd.text('[data-testid="map-page"] aside'), /305 geotagged files/);
    assert.equal(await wd.run(`return document.querySelectorAll('[data-testid="map-marker"]').length`), 4);
    const area = await wd.run(`const r = document.querySelector('[data-testid="world-outline"]').getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };`);
    const file = await screenshotPage(run, path.join(OUT, 'places-map.png'));
    console.log(`screenshot: ${file}`);
    // The outline is stretched over the area: sea in the middle of the Atlantic, land in central Africa.
    const at = (lon, lat) => pixel(file, Math.round(area.x + ((lon + 180) / 360) * area.width), Math.round(area.y + ((90 - lat) / 180) * area.height));
    assert.equal(at(-35, 5), '#D5E3EF', 'sea');
    assert.equal(at(22, 3), '#E7D7B8', 'land');
  });

  // Answers of 500 with nothing in the body, on the first load and on a place's photo list.
  const failures = [
    { name: 'the map', path: '/api/map/summary', open: openMap },
    { name: "a place's photos", path: PARIS_FILES, open: openParis },
  ];
  for (const failure of failures) {
    it(`a server error without text on ${failure.name} says the map could not be loaded, then the status`, async () => {
      await rule({ path: failure.path, action: 'status', status: 500, body: '', times: 1 });
      await failure.open();
      await waitFor('the error', async () => (await wd.text('[data-testid="map-error"]')) === 'Could not load the map: HTTP 500');
    });
  }

  it('Load more answers a double click with one request', async () => {
    await openParis();
    await waitFor('the first page', async () => (await tiles()).length === 200);
    const more = '//button[starts-with(normalize-space(), "Load more")]';
    assert.equal(await wd.run(`return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.textContent`, [more]), 'Load more (102 remaining)');
    await control(run.home, 'DELETE', '/__control/requests');
    // A slow answer, so that the second click comes while the first request runs.
    await rule({ path: PARIS_FILES, action: 'delay', ms: 1000, times: 1 });
    await wd.doubleClick(more);
    await waitFor('the second page', async () => (await tiles()).length === 302);
    const pages = (await requestsTo(run.home, PARIS_FILES)).map((r) => new URLSearchParams(r.search).get('offset'));
    assert.deepEqual(pages, ['200']);
    assert.equal(new Set(await tiles()).size, 302);
    assert.equal(await wd.run(`return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue`, [more]), null);
  });

  it("the live map asks in the shell's dialog first, and Cancel leaves it off", async () => {
    await openMap();
    // Asked again after Cancel: the first answer was taken as a no, and not kept.
    for (let i = 0; i < 2; i++) {
      await wd.click('[data-testid="live-map-switch"]');
      pressKey(await waitFor('the question', () => windowsNamed('Live map', run.home)[0]), 'Escape');
      await waitFor('the question to close', () => windowsNamed('Live map', run.home).length === 0);
    }
    assert.equal(await wd.run(`return document.querySelector('[data-testid="live-map-switch"]').getAttribute('aria-pressed')`), 'false');
    assert.equal(await wd.run(`return localStorage.getItem('tovrin.map.liveChoice')`), null);
    assert.equal(await shown('[data-testid="live-map"]'), false);
  });
});
