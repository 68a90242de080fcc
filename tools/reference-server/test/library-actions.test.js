// Export, label suggestions, duplicate groups, removal and screenshot correction.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { templateProblem } from '../src/routes/library-actions.js';
import { apiCall, startInProcess } from './helpers.js';

const exportBody = (over = {}) => ({ fileIds: [1, 2], destination: '/tmp/out', preset: 'event-sequence', convertToJpeg: false, eventWho: 'Lena', eventWhat: 'park', eventWhere: '', ...over });

test('export counts new and already exported files per destination, and names files it does not know', async (t) => {
  const s = await startInProcess(t);
  assert.deepEqual((await apiCall(s, 'POST', '/api/library/export', exportBody())).json(), { exported: 2, alreadyExported: 0, errors: [] });
  assert.deepEqual((await apiCall(s, 'POST', '/api/library/export', exportBody({ fileIds: [1, 2, 3, 999] }))).json(), {
    exported: 1,
    alreadyExported: 2,
    errors: [{ fileId: 999, error: 'not in the library' }],
  });
  assert.equal((await apiCall(s, 'POST', '/api/library/export', exportBody({ destination: '/tmp/other' }))).json().exported, 2);
});

test('export refuses hostile requests with 400', async (t) => {
  const s = await startInProcess(t);
  const cases = [
    { fileIds: [] },
    { fileIds: ['1'] },
    { fileIds: [-1] },
    { fileIds: 'all' },
    { destination: 'relative/folder' },
    { destination: '' },
    { destination: '/tmp/a\u0000b' },
    { preset: 'DROP TABLE' },
    { preset: 'custom', customTemplate: '../{originalFilename}' },
    { preset: 'custom', customTemplate: '/etc/{originalFilename}' },
    { preset: 'custom', customTemplate: '{year}//{originalFilename}' },
    { preset: 'custom', customTemplate: '{year}/..\\{originalFilename}' },
    { preset: 'custom', customTemplate: '{yaer}{ext}' },
    { preset: 'custom' },
    { eventWho: '../..' },
    { eventWhat: 'a/b' },
    { eventWhere: 'c:d' },
    { convertToJpeg: 'yes' },
    { exportYear: '2024/..' },
  ];
  for (const over of cases) {
    const res = await apiCall(s, 'POST', '/api/library/export', exportBody(over));
    assert.equal(res.status, 400, JSON.stringify(over));
  }
});

test('the template check', () => {
  const table = [
    ['{year}/{month}/{originalFilename}', null],
    ['{device}/{year}-{month}/{originalFilename}', null],
    ['{year}/./{ext}', 'unsafe folder segment'],
    ['{year}/}{ext}', 'malformed token braces'],
    ['{year{month}}', 'malformed token braces'],
    ['{year', 'malformed token braces'],
    ['{who}?{ext}', 'character that cannot be used in file names'],
    ['{bogus}', 'unsupported token'],
  ];
  for (const [template, expected] of table) assert.equal(templateProblem(template), expected, template);
});

test('label suggestions come from the chosen files', async (t) => {
  const s = await startInProcess(t);
  const body = (await apiCall(s, 'POST', '/api/library/export/suggest-labels', { fileIds: [1, 2, 6] })).json();
  assert.deepEqual(body.candidates, [
    { tag: 'portrait', fileCount: 1 },
    { tag: 'sunrise', fileCount: 1 },
    { tag: 'sunset', fileCount: 1 },
  ]);
  assert.equal(body.who, 'Lena');
  assert.equal(body.where, 'Paris');
  assert.equal((await apiCall(s, 'POST', '/api/library/export/suggest-labels', { fileIds: [1e30] })).status, 400);
});

test('duplicates: groups by scope, removal of extras, and trash failures', async (t) => {
  const s = await startInProcess(t, { control: true });
  const scan = async (body) => (await apiCall(s, 'POST', '/api/library/find-duplicates', body)).json();
  const all = await scan({});
  assert.deepEqual(all.groups.map((g) => [g.matchType, g.fileIds, g.keeperId]), [
    ['exact', [1, 2], 1],
    ['exact', [3, 4], 3],
    ['near', [6, 5], 6],
  ]);
  assert.equal(all.scannedCount, 6);
  assert.ok(all.groups[0].candidates.every((c) => c.path.endsWith(c.filename) && c.sizeBytes > 0));
  assert.deepEqual(await scan({ deviceId: 'null' }), { groups: [], scannedCount: 0 });
  assert.deepEqual((await scan({ deviceId: 'd-9a41c3e7' })).groups.map((g) => g.fileIds), [[3, 4]]);
  assert.equal((await apiCall(s, 'POST', '/api/library/find-duplicates', { deviceId: 7 })).status, 400);

  assert.equal((await apiCall(s, 'POST', '/__control/library/trash-failures', { fileIds: [4] })).status, 200);
  assert.deepEqual((await apiCall(s, 'POST', '/api/library/trash-duplicates', { fileIds: [2] })).json().diskTrashFailures, []);
  const partial = (await apiCall(s, 'POST', '/api/library/trash-duplicates', { fileIds: [4] })).json();
  assert.equal(partial.diskTrashFailures.length, 1);
  assert.match(partial.diskTrashFailures[0], /IMG_20240503_124512\.png$/);
  assert.deepEqual((await scan({})).groups.map((g) => g.fileIds), [[6, 5]]);
  assert.equal((await apiCall(s, 'GET', '/api/files?limit=50')).json().total, 7);
});

test('removal hides files from the lists; screenshot correction changes the screenshot filter', async (t) => {
  const s = await startInProcess(t);
  const ids = async (q) => (await apiCall(s, 'GET', `/api/files?limit=50&${q}`)).json().files.map((f) => f.id);
  assert.deepEqual((await apiCall(s, 'POST', '/api/library/delete', { fileIds: [7, 3] })).json(), { removed: 2, diskTrashFailures: [] });
  assert.deepEqual(await ids('needsAttention=false'), [6, 5, 8, 4, 2, 9, 1]);
  assert.equal((await apiCall(s, 'GET', '/api/files/3/metadata')).status, 404);

  assert.equal((await apiCall(s, 'POST', '/api/library/screenshot-classification', { fileIds: [1], polarity: 'positive' })).status, 200);
  assert.equal((await apiCall(s, 'POST', '/api/library/screenshot-classification', { fileIds: [5], polarity: 'negative' })).status, 200);
  assert.deepEqual(await ids('sourceKind=screenshot&needsAttention=false'), [1]);
  for (const bad of [{ fileIds: [1], polarity: 'maybe' }, { fileIds: [], polarity: 'positive' }, { polarity: 'positive' }]) {
    assert.equal((await apiCall(s, 'POST', '/api/library/screenshot-classification', bad)).status, 400, JSON.stringify(bad));
  }
  assert.equal((await apiCall(s, 'POST', '/api/library/delete', { fileIds: [1.5] })).status, 400);
});
