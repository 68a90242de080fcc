// Library filters, timeline, search and collections on the sample library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createState } from '../src/state.js';
import { apiCall, sampleLibrary, startInProcess, tempDir } from './helpers.js';

const ids = (body) => body.files.map((f) => f.id);

test('the list applies every browse filter', async (t) => {
  const s = await startInProcess(t);
  const list = async (q) => (await apiCall(s, 'GET', `/api/files?limit=50&${q}`)).json();
  const cases = [
    ['needsAttention=false', [7, 6, 5, 8, 4, 3, 2, 9, 1]],
    ['mediaType=image&sourceKind=not_screenshot&needsAttention=false', [6, 4, 3, 2, 1]],
    ['sourceKind=screenshot&needsAttention=false', [5]],
    ['mediaType=audio&needsAttention=false', [7, 9]],
    ['mediaType=video&needsAttention=false', [8]],
    ['needsAttention=true', [4]],
    ['deviceId=d-9a41c3e7&needsAttention=false', [8, 4, 3]],
    ['deviceId=null&needsAttention=false', []],
    ['dateMode=timeline&dateFrom=2024-04-01&dateTo=2024-04-30&needsAttention=false', [2, 9, 1]],
    ['dateMode=timeline&dateFrom=2024-05-03&dateTo=2024-05-03&needsAttention=false', [8, 4, 3]],
  ];
  for (const [q, expected] of cases) {
    const body = await list(q);
    assert.deepEqual(ids(body), expected, q);
    assert.equal(body.total, expected.length, q);
  }
});

// The file record of a real server, field for field: a stand-in that sent more would let the
// interface lean on what it will never get (a phone id for an export's {device}, say).
const MEDIA_FILE = ['id', 'filename', 'mimeType', 'sizeBytes', 'takenAt', 'ingestedAt', 'isAnimated', 'thumbnailPath', 'thumbnailMtime', 'archiveStatus', 'archiveStatusReasonCode', 'archiveStatusDetail', 'isScreenshotLike', 'lat', 'lon', 'confidence'];
const SEARCH_RESULT = ['fileId', 'filename', 'mimeType', 'takenAt', 'ingestedAt', 'isAnimated', 'thumbnailPath', 'thumbnailMtime', 'matchReasons', 'personNames', 'archiveStatus', 'archiveStatusReasonCode', 'archiveStatusDetail'];

test('file records carry only the fields of the server\'s records, and no phone id', async (t) => {
  const s = await startInProcess(t);
  const extra = (records, allowed) => records.flatMap((r) => Object.keys(r).filter((k) => !allowed.includes(k)).map((k) => `${r.id ?? r.fileId}.${k}`));
  const files = (await apiCall(s, 'GET', '/api/files?limit=50&needsAttention=false')).json().files;
  assert.ok(files.length > 0);
  assert.deepEqual(extra(files, MEDIA_FILE), []);
  const byPhone = (await apiCall(s, 'GET', '/api/files?limit=50&deviceId=d-9a41c3e7&needsAttention=false')).json().files;
  assert.deepEqual(extra(byPhone, MEDIA_FILE), []);
  const found = (await apiCall(s, 'POST', '/api/search', { q: 'sunrise' })).json().results;
  assert.ok(found.length > 0);
  assert.deepEqual(extra(found, SEARCH_RESULT), []);
});

test('hostile list and timeline parameters are refused with 400', async (t) => {
  const s = await startInProcess(t);
  for (const path of [
    '/api/files?mediaType=gif',
    '/api/files?sourceKind=%27%3B--',
    '/api/files?needsAttention=yes',
    '/api/files?dateMode=timeline&dateFrom=2024-02-30',
    '/api/files?dateMode=timeline&dateTo=2024-1-01',
    '/api/files?offset=-1',
    '/api/files/timeline?granularity=week',
    '/api/files/timeline?granularity=month',
    '/api/files/timeline?granularity=day&year=2024&month=13',
    '/api/files/timeline?granularity=month&year=1e3',
    '/api/collections/nope',
  ]) {
    const r = await apiCall(s, 'GET', path);
    assert.ok(r.status === 400 || r.status === 404, `${path}: ${r.status}`);
  }
});

test('timeline buckets by year, month and day', async (t) => {
  const s = await startInProcess(t);
  const tl = async (q) => (await apiCall(s, 'GET', `/api/files/timeline?${q}`)).json().buckets;
  assert.deepEqual(await tl('granularity=year&needsAttention=false'), [{ year: 2024, count: 9 }]);
  assert.deepEqual((await tl('granularity=month&year=2024&needsAttention=false')).map((b) => [b.month, b.count]), [[6, 3], [5, 3], [4, 3]]);
  assert.deepEqual(await tl('granularity=day&year=2024&month=5&mediaType=image&needsAttention=false'), [{ year: 2024, month: 5, day: 3, count: 2 }]);
});

test('search: reasons, person names, limits and hostile bodies', async (t) => {
  const s = await startInProcess(t);
  const search = async (body) => apiCall(s, 'POST', '/api/search', body);
  const lena = (await search({ q: 'lena' })).json();
  assert.deepEqual(lena.results.map((r) => [r.fileId, r.matchReasons, r.personNames]), [[6, ['face'], ['Lena']]]);
  const meadow = (await search({ q: 'meadow' })).json().results[0];
  assert.deepEqual([meadow.fileId, meadow.matchReasons], [3, ['caption', 'semantic']]);
  assert.deepEqual((await search({ q: 'meadow', captionOnly: true })).json().results[0].matchReasons, ['caption']);
  const img = (await search({ q: 'img', limit: 2 })).json();
  assert.deepEqual([img.results.length, img.hasMore, img.query.limit, img.query.explicitLimit], [2, true, 2, false]);
  const top = (await search({ q: 'img top:1' })).json();
  assert.deepEqual([top.results.length, top.hasMore, top.query.explicitLimit], [1, false, true]);
  assert.deepEqual((await search({ q: 'img', mediaType: 'audio' })).json().results, []);
  for (const body of [[], 'q', { q: 5 }, { q: 'a', limit: 0 }, { q: 'a', limit: 1.5 }, { q: 'a', mediaType: 'gif' }, null]) {
    assert.equal((await search(body)).status, 400, JSON.stringify(body));
  }
});

test('collections and their detail', async (t) => {
  const s = await startInProcess(t);
  const { collections } = (await apiCall(s, 'GET', '/api/collections')).json();
  assert.deepEqual(collections.map((c) => c.type), ['year', 'month', 'people', 'smart', 'album']);
  assert.equal(collections.find((c) => c.type === 'album').coverFileId, undefined);
  const year = (await apiCall(s, 'GET', '/api/collections/year-2024?limit=2')).json();
  assert.deepEqual([year.collection.name, year.total, year.files.length], ['2024', 9, 2]);
});

test('synthetic records scale the library without new files on disk', () => {
  const state = createState({ libraryDir: sampleLibrary(), appSupport: tempDir(), instanceId: 'x', syntheticFiles: 1000 });
  assert.equal(state.files.length, 1009);
  assert.equal(state.fileById('1000500').id, 1000500);
  assert.ok(state.files.some((f) => f.mimeType === 'video/mp4'));
});

test('controls play an arriving file and its late thumbnail', async (t) => {
  const s = await startInProcess(t, { control: true });
  const { id } = (await apiCall(s, 'POST', '/__control/library/ingest', { thumbnail: false })).json();
  assert.equal(id, 10);
  const first = (await apiCall(s, 'GET', '/api/files?limit=1&needsAttention=false')).json().files[0];
  assert.deepEqual([first.id, first.thumbnailPath], [10, null]);
  await apiCall(s, 'POST', '/__control/library/thumbnail', { fileId: 10 });
  const again = (await apiCall(s, 'GET', '/api/files?limit=1&needsAttention=false')).json().files[0];
  assert.ok(again.thumbnailPath && again.thumbnailMtime > 0);
  for (const body of [{ from: 99 }, { thumbnail: 'no' }]) assert.equal((await apiCall(s, 'POST', '/__control/library/ingest', body)).status, 400);
});

test('a test can lower the largest page of the file list, as a server may grant fewer rows than asked', async (t) => {
  const s = await startInProcess(t, { control: true });
  const page = async (q) => (await apiCall(s, 'GET', `/api/files?needsAttention=false&${q}`)).json();
  assert.deepEqual(await apiCall(s, 'POST', '/__control/library/max-page', { maxPage: 4 }).then((r) => r.json()), { maxPage: 4 });
  const first = await page('limit=9&offset=0');
  assert.deepEqual([ids(first), first.limit, first.total], [[7, 6, 5, 8], 4, 9]);
  assert.deepEqual(ids(await page('limit=9&offset=4')), [4, 3, 2, 9]);
  for (const maxPage of [0, 501, 2.5, '4']) {
    assert.equal((await apiCall(s, 'POST', '/__control/library/max-page', { maxPage })).status, 400, String(maxPage));
  }
  await apiCall(s, 'POST', '/__control/library/max-page', { maxPage: null });
  assert.equal(ids(await page('limit=9&offset=0')).length, 9);
});
