// Faces and people on the sample library: groups, pairs, hiding, naming and profile pages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ensureSampleLibrary, generateSampleLibrary, SAMPLE_VERSION } from '../src/sample/generate.js';
import { apiCall, startInProcess, tempDir } from './helpers.js';

const get = async (s, path) => (await apiCall(s, 'GET', path)).json();
const groups = async (s) => (await get(s, '/api/faces/clusters/suggestions')).suggestions.map((g) => [g.clusterId, g.fileCount, g.faceCount]);

test('the sample offers groups, one merge pair, one hidden group and one named person', async (t) => {
  const s = await startInProcess(t);
  assert.deepEqual(await get(s, '/api/faces/rebuild-status'), { state: 'idle', done: 0, total: 0 });
  assert.deepEqual(await groups(s), [[101, 3, 3], [102, 2, 2], [103, 1, 1]]);
  const merge = await get(s, '/api/faces/merge-suggestions?limit=10');
  assert.deepEqual(merge, { preparing: false, suggestions: [{ clusterA: 102, clusterB: 103, samplesA: [{ faceId: 5 }, { faceId: 6 }], samplesB: [{ faceId: 7 }] }] });
  assert.deepEqual(await get(s, '/api/faces/clusters/hidden'), { hidden: [{ clusterId: 104, faceCount: 1, coverFaceId: 8 }] });
  assert.deepEqual(await get(s, '/api/faces/profiles'), { profiles: [{ id: 1, name: 'Lena', thumbnailId: 6, assignedCount: 1 }] });
  const byFile = await get(s, '/api/faces/by-file/3');
  assert.deepEqual([byFile.width, byFile.height, byFile.faces.map((f) => f.id)], [160, 120, [4, 5]]);
  const facesOnly = (await get(s, '/api/files?limit=200&offset=0&facesOnly=true')).files.map((f) => f.id);
  assert.deepEqual(facesOnly.sort(), [1, 2, 3, 4, 6]);
});

test('merge, reject, hide, restore, dismiss and remove-face change the groups', async (t) => {
  const s = await startInProcess(t);
  assert.deepEqual((await apiCall(s, 'POST', '/api/faces/merge-clusters', { clusterA: 102, clusterB: 103 })).json(), { clusterId: 102, newFaceCount: 3 });
  assert.deepEqual(await groups(s), [[101, 3, 3], [102, 3, 3]]);
  assert.deepEqual((await get(s, '/api/faces/merge-suggestions?limit=10')).suggestions, []);

  assert.equal((await apiCall(s, 'POST', '/api/faces/clusters/102/hide')).status, 200);
  assert.deepEqual((await get(s, '/api/faces/clusters/hidden')).hidden.map((h) => h.clusterId), [104, 102]);
  assert.equal((await apiCall(s, 'DELETE', '/api/faces/clusters/104/hide')).status, 200);
  assert.deepEqual(await groups(s), [[101, 3, 3], [104, 1, 1]]);

  assert.equal((await apiCall(s, 'POST', '/api/faces/clusters/101/remove-face', { faceId: 2 })).status, 200);
  assert.equal((await apiCall(s, 'POST', '/api/faces/clusters/101/remove-face', { faceId: 2 })).status, 404);
  assert.equal((await apiCall(s, 'DELETE', '/api/faces/clusters/104')).status, 200);
  assert.deepEqual(await groups(s), [[101, 2, 2]]);

  const bad = [
    ['POST', '/api/faces/merge-clusters', { clusterA: 101, clusterB: 101 }],
    ['POST', '/api/faces/merge-clusters', { clusterA: '101', clusterB: 104 }],
    ['POST', '/api/faces/reject-merge', { clusterA: 1.5, clusterB: 2 }],
    ['POST', '/api/faces/recluster', { eps: 'loose' }],
    ['POST', '/api/faces/recluster', { eps: 9 }],
    ['POST', '/api/faces/clusters/abc/hide', undefined],
    ['POST', '/api/faces/clusters/999/assign-to-profile', { profileId: 1 }],
    ['POST', '/api/faces/clusters/101/assign-to-profile', { profileId: 42 }],
  ];
  for (const [method, path, body] of bad) {
    const status = (await apiCall(s, method, path, body)).status;
    assert.ok(status === 400 || status === 404, `${method} ${path} ${JSON.stringify(body)} -> ${status}`);
  }
});

test('re-grouping answers preparing for the next two reads; a rebuild control sends progress', async (t) => {
  const s = await startInProcess(t, { control: true });
  assert.equal((await apiCall(s, 'POST', '/api/faces/recluster', { eps: 0.8 })).status, 200);
  assert.equal((await get(s, '/api/faces/clusters/suggestions')).preparing, true);
  assert.equal((await get(s, '/api/faces/clusters/suggestions')).preparing, true);
  assert.equal((await get(s, '/api/faces/clusters/suggestions')).preparing, false);
  assert.equal((await get(s, '/__control/faces')).lastEps, 0.8);
  assert.equal((await apiCall(s, 'POST', '/__control/faces/rebuild', { state: 'running', done: 1, total: 4 })).status, 200);
  assert.deepEqual(await get(s, '/api/faces/rebuild-status'), { state: 'running', done: 1, total: 4 });
});

test('a named person: groups join it, pages follow the order, cover, rename, remove and delete', async (t) => {
  const s = await startInProcess(t);
  const named = (await apiCall(s, 'POST', '/api/faces/clusters/101/assign-to-profile', { profileId: 1 })).json();
  assert.deepEqual(named.profile, { id: 1, name: 'Lena', thumbnailId: 6, assignedCount: 4 });
  const newest = await get(s, '/api/faces/profiles/1?limit=99');
  assert.deepEqual([newest.total, newest.files.map((f) => f.id)], [4, [6, 3, 2, 1]]);
  assert.equal(newest.files[0].confidence, 0.93);
  assert.deepEqual((await get(s, '/api/faces/profiles/1?limit=2&offset=2&order=oldest')).files.map((f) => f.id), [3, 6]);
  assert.equal((await apiCall(s, 'GET', '/api/faces/profiles/1?order=sideways')).status, 400);

  assert.equal((await apiCall(s, 'PATCH', '/api/faces/profiles/1', { thumbnailFileId: 2 })).status, 200);
  assert.equal((await apiCall(s, 'PATCH', '/api/faces/profiles/1', { thumbnailFileId: 5 })).status, 400);
  assert.equal((await apiCall(s, 'PATCH', '/api/faces/profiles/1', { name: '  ' })).status, 400);
  assert.equal((await apiCall(s, 'PATCH', '/api/faces/profiles/1', { name: ' Lena B ' })).status, 200);
  assert.deepEqual((await apiCall(s, 'POST', '/api/faces/profiles/1/remove-file', { fileId: 2 })).json(), { assignedCount: 3 });
  assert.deepEqual((await get(s, '/api/faces/profiles')).profiles, [{ id: 1, name: 'Lena B', thumbnailId: 6, assignedCount: 3 }]);
  assert.deepEqual((await apiCall(s, 'POST', '/api/faces/profiles/1/assign-face', { faceId: 3 })).json(), { assignedCount: 4 });

  assert.equal((await apiCall(s, 'DELETE', '/api/faces/profiles/1')).status, 200);
  assert.deepEqual((await get(s, '/api/faces/profiles')).profiles, []);
  assert.ok((await groups(s)).some(([, files]) => files === 4), 'the faces form a group again');
  assert.equal((await apiCall(s, 'GET', '/api/faces/profiles/1')).status, 404);
});

test('a sample library of an older version is written again', () => {
  const dir = join(tempDir(), 'library');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'library.json'), JSON.stringify({ version: 1, files: [], faces: [] }));
  ensureSampleLibrary(dir);
  const manifest = JSON.parse(readFileSync(join(dir, 'library.json'), 'utf8'));
  assert.equal(manifest.version, SAMPLE_VERSION);
  assert.ok(manifest.faces.length > 1);
  generateSampleLibrary(dir);
});
