// The map's places, clusters, photo lists and covers on the sample library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, startInProcess } from './helpers.js';

const get = async (s, path) => (await apiCall(s, 'GET', path)).json();
const ids = (answer) => answer.files.map((f) => f.id);
const WORLD = '?west=-180&south=-90&east=180&north=90&zoom=2';

test('places and clusters: three named cities and one spot without a city', async (t) => {
  const s = await startInProcess(t);
  assert.deepEqual(await get(s, '/api/map/summary'), { geotaggedCount: 5 });
  const { places } = await get(s, '/api/map/places?lang=en&lookup=stored');
  assert.deepEqual(
    places.map((p) => [p.id, p.displayName, p.fileCount, p.countryCode, p.coverFileId]),
    [
      ['fr-paris', 'Paris, France', 2, 'FR', 2],
      ['jp-tokyo', 'Tokyo, Japan', 1, 'JP', 3],
      ['is-reykjavik', 'Reykjavík, Iceland', 1, 'IS', 6],
    ],
  );
  const { clusters } = await get(s, `/api/map/clusters${WORLD}&lang=en`);
  assert.deepEqual(
    clusters.map((c) => [c.label ?? null, c.placeId ?? null, c.count, c.lat, c.lon]),
    [
      ['Paris, France', 'fr-paris', 2, 48.8566, 2.3522],
      ['Tokyo, Japan', 'jp-tokyo', 1, 35.6762, 139.6503],
      ['Reykjavík, Iceland', 'is-reykjavik', 1, 64.1466, -21.9426],
      [null, null, 1, 35.3606, 138.7274],
    ],
  );
});

test('Chinese names come only with a lookup', async (t) => {
  const s = await startInProcess(t);
  const stored = (await get(s, '/api/map/places?lang=zh-CN&lookup=stored')).places[0];
  const looked = (await get(s, '/api/map/places?lang=zh-CN')).places[0];
  assert.equal(stored.localName, undefined);
  assert.deepEqual([looked.localName, looked.localRegion], ['巴黎', '法兰西岛']);
  assert.equal((await get(s, '/api/map/places?lang=zh-TW')).places[1].localName, '東京');
});

test('photo lists page and order the files of a place, a city and a spot', async (t) => {
  const s = await startInProcess(t);
  assert.deepEqual(ids(await get(s, '/api/map/places/fr-paris/files?limit=200&offset=0&lang=en&label=Paris%2C%20France')), [2, 1]);
  assert.deepEqual(ids(await get(s, '/api/map/places/fr-paris/files?limit=1&offset=1&order=oldest')), [2]);
  assert.deepEqual(ids(await get(s, '/api/map/city-files?label=Tokyo%2C%20Japan&lang=en&limit=200&offset=0')), [3]);
  assert.deepEqual(ids(await get(s, '/api/map/city-files?label=Nowhere&limit=200&offset=0')), []);
  const spot = await get(s, '/api/map/cluster-files?lat=35.3606&lon=138.7274&limit=200&offset=0');
  assert.deepEqual([ids(spot), spot.files[0].thumbUrl, spot.files[0].lat], [[4], '/api/thumbnail/4', 35.3606]);
  const geo = await get(s, '/api/geo-files?limit=2&offset=0');
  assert.deepEqual([geo.files.length, geo.total], [2, 5]);
  assert.equal((await apiCall(s, 'GET', '/api/map/places/xx-none/files')).status, 404);
});

test('hostile list parameters are refused', async (t) => {
  const s = await startInProcess(t);
  for (const path of [
    '/api/map/cluster-files?lat=abc&lon=1',
    '/api/map/cluster-files?lat=91&lon=1',
    '/api/map/cluster-files?lat=1&lon=Infinity',
    '/api/map/cluster-files?lon=1',
    '/api/map/places/fr-paris/files?limit=-1',
    '/api/map/places/fr-paris/files?offset=1e3',
    '/api/geo-files?limit=ten',
  ]) {
    assert.equal((await apiCall(s, 'GET', path)).status, 400, path);
  }
});

test('covers: a place or a city takes one of its own files', async (t) => {
  const s = await startInProcess(t);
  assert.equal((await apiCall(s, 'POST', '/api/map/places/fr-paris/cover', { fileId: 1 })).status, 200);
  assert.equal((await get(s, '/api/map/places?lang=en')).places[0].coverFileId, 1);
  assert.equal((await apiCall(s, 'POST', '/api/map/city-cover', { label: 'Paris, France', fileId: 2 })).status, 200);
  assert.equal((await get(s, `/api/map/clusters${WORLD}`)).clusters[0].coverFileId, 2);
  for (const [path, body, status] of [
    ['/api/map/places/fr-paris/cover', { fileId: 3 }, 400],
    ['/api/map/places/fr-paris/cover', { fileId: '1' }, 400],
    ['/api/map/places/fr-paris/cover', {}, 400],
    ['/api/map/places/xx-none/cover', { fileId: 1 }, 404],
    ['/api/map/city-cover', { label: 'Nowhere', fileId: 1 }, 404],
    ['/api/map/city-cover', { label: 'Paris, France', fileId: -1 }, 400],
  ]) {
    assert.equal((await apiCall(s, 'POST', path, body)).status, status, `${path} ${JSON.stringify(body)}`);
  }
});

test('copies of a geotagged file make a place that pages past one page; bad copy requests are refused', async (t) => {
  const s = await startInProcess(t, { control: true });
  const { first, last } = (await apiCall(s, 'POST', '/__control/places/copies', { from: 1, count: 250 })).json();
  assert.equal(last - first + 1, 250);
  assert.equal((await get(s, '/api/map/places?lang=en')).places[0].fileCount, 252);
  const pages = [];
  for (const offset of [0, 200]) pages.push(...ids(await get(s, `/api/map/places/fr-paris/files?limit=200&offset=${offset}`)));
  assert.equal(new Set(pages).size, 252);
  assert.deepEqual(pages.slice(0, 3), [2, 1, first]);
  const geotaggedLess = (await get(s, '/api/files?limit=50')).files.find((f) => f.lat === undefined).id;
  for (const body of [{ from: 9999, count: 1 }, { from: geotaggedLess, count: 1 }, { from: 1, count: 0 }, { from: 1, count: 10_001 }, { from: 1, count: '5' }]) {
    assert.equal((await apiCall(s, 'POST', '/__control/places/copies', body)).status, 400, JSON.stringify(body));
  }
});
