// Face detection, face search and making people from faces on the sample library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { apiCall, call, sampleLibrary, startInProcess } from './helpers.js';

const get = async (s, path) => (await apiCall(s, 'GET', path)).json();
const photo = (name) => readFileSync(join(sampleLibrary(), 'media', name));

let nonce = 0;
/** The interface's multipart upload, as fetch sends a FormData body. */
function upload(s, bytes, { field = 'image', filename = 'photo.png' } = {}) {
  const form = new FormData();
  form.append(field, new Blob([bytes], { type: 'image/png' }), filename);
  return fetch(`http://127.0.0.1:${s.port}/api/faces/embed-reference`, {
    method: 'POST',
    headers: { 'X-Tovrin-Token': s.token, 'X-Tovrin-Nonce': `faces-${process.pid}-${++nonce}` },
    body: form,
  });
}

const cos = (a, b) => {
  const dot = a.reduce((n, v, i) => n + v * b[i], 0);
  return dot / Math.hypot(...a) / Math.hypot(...b);
};

test('an uploaded library photo shows its faces at half size; another photo shows none', async (t) => {
  const s = await startInProcess(t);
  const res = await upload(s, photo('IMG_20240503_123000.png'));
  assert.equal(res.status, 200);
  const found = await res.json();
  assert.deepEqual([found.count, found.width, found.height], [2, 80, 60]);
  assert.deepEqual(found.faces.map((f) => [f.index, f.bbox, f.matchesCluster]), [
    [0, { x: 10, y: 15, w: 16, h: 16 }, false],
    [1, { x: 50, y: 20, w: 15, h: 17 }, false],
  ]);
  assert.ok(readFileSync(join(sampleLibrary(), 'faces', '4.png')).equals(Buffer.from(found.faces[0].cropBase64, 'base64')));
  // Faces of different groups are far apart.
  assert.ok(cos(found.faces[0].embedding, found.faces[1].embedding) < 0.8);

  assert.deepEqual(await (await upload(s, Buffer.from('not a photo of anyone'))).json(), { count: 0, faces: [], width: null, height: null });
  assert.equal((await upload(s, photo('IMG_20240503_123000.png'), { field: 'picture' })).status, 400);
});

test('a library photo marks the faces of the preferred face\'s group', async (t) => {
  const s = await startInProcess(t);
  const found = (await apiCall(s, 'POST', '/api/faces/embed-reference', { fileId: 1, preferFaceId: 2 })).json();
  assert.deepEqual(found.faces.map((f) => f.matchesCluster), [true, false]);
  const plain = (await apiCall(s, 'POST', '/api/faces/embed-reference', { fileId: 1 })).json();
  assert.deepEqual(plain.faces.map((f) => f.matchesCluster), [false, false]);
  for (const [body, status] of [
    [{ fileId: 999 }, 404],
    [{ fileId: '1' }, 400],
    [{ fileId: 1, preferFaceId: 'x' }, 400],
  ]) {
    assert.equal((await apiCall(s, 'POST', '/api/faces/embed-reference', body)).status, status, JSON.stringify(body));
  }
});

test('face search finds the photos of the same group, best first', async (t) => {
  const s = await startInProcess(t);
  const face = (await apiCall(s, 'POST', '/api/faces/embed-reference', { fileId: 1 })).json().faces[0];
  const { results } = (await apiCall(s, 'POST', '/api/faces/search', { embedding: face.embedding, limit: 100 })).json();
  assert.deepEqual(results.map((r) => r.fileId).sort(), [1, 2, 3]);
  assert.equal(results[0].fileId, 1);
  assert.deepEqual(Object.keys(results[0]).sort(), ['fileId', 'filename', 'mimeType', 'similarity']);
  assert.equal((await apiCall(s, 'POST', '/api/faces/search', { embedding: face.embedding, limit: 1 })).json().results.length, 1);
  // Naming the group changes who the faces belong to, not what they look like.
  await apiCall(s, 'POST', '/api/faces/clusters/101/create-profile', { name: 'Noor' });
  const again = (await apiCall(s, 'POST', '/api/faces/search', { embedding: face.embedding, limit: 100 })).json().results;
  assert.deepEqual(again.map((r) => r.fileId).sort(), [1, 2, 3]);
  for (const body of [{ embedding: [] }, { embedding: ['1'] }, { embedding: face.embedding, limit: 0 }, { embedding: face.embedding, limit: 1.5 }, {}]) {
    assert.equal((await apiCall(s, 'POST', '/api/faces/search', body)).status, 400, JSON.stringify(body));
  }
});

test('without face models detection and search answer 503 face_models_unavailable', async (t) => {
  const s = await startInProcess(t, { control: true });
  assert.equal((await apiCall(s, 'POST', '/__control/faces/models', { available: false })).status, 200);
  const r = await apiCall(s, 'POST', '/api/faces/embed-reference', { fileId: 1 });
  assert.deepEqual([r.status, r.json()], [503, { error: 'face_models_unavailable' }]);
  assert.equal((await upload(s, photo('IMG_20240503_123000.png'))).status, 503);
  assert.equal((await apiCall(s, 'POST', '/api/faces/search', { embedding: [1, 0] })).status, 503);
  await apiCall(s, 'POST', '/__control/faces/models', { available: true });
  assert.equal((await apiCall(s, 'POST', '/api/faces/embed-reference', { fileId: 1 })).status, 200);
});

test('naming a group makes a person of all its faces; a taken name is refused with a message', async (t) => {
  const s = await startInProcess(t);
  const named = (await apiCall(s, 'POST', '/api/faces/clusters/101/create-profile', { name: ' Noor ' })).json();
  assert.deepEqual(named.profile, { id: 2, name: 'Noor', thumbnailId: 1, assignedCount: 3 });
  assert.deepEqual((await get(s, '/api/faces/clusters/suggestions')).suggestions.map((g) => g.clusterId), [102, 103]);

  const taken = await apiCall(s, 'POST', '/api/faces/clusters/102/create-profile', { name: 'lena' });
  assert.deepEqual([taken.status, taken.json()], [409, { error: 'name_taken', message: 'lena already exists.' }]);
  for (const body of [{}, { name: '   ' }, { name: 7 }, { name: 'x'.repeat(201) }]) {
    assert.equal((await apiCall(s, 'POST', '/api/faces/clusters/102/create-profile', body)).status, 400, JSON.stringify(body));
  }
  assert.equal((await apiCall(s, 'POST', '/api/faces/clusters/999/create-profile', { name: 'Ari' })).status, 404);
});

test('a person from reference faces, then one face taken out of its group into that person', async (t) => {
  const s = await startInProcess(t, { control: true });
  const created = (await apiCall(s, 'POST', '/api/faces/profiles', { name: 'Ari', embeddings: [[0.1, 0.2]], thumbnailFileId: 3 })).json();
  assert.deepEqual(created.profile, { id: 2, name: 'Ari', thumbnailId: null, assignedCount: 0 });
  const assigned = (await apiCall(s, 'POST', '/api/faces/profiles/2/assign-face', { faceId: 5, detachFromCluster: true })).json();
  assert.deepEqual(assigned, { assignedCount: 1 });
  assert.deepEqual((await get(s, '/api/faces/clusters/suggestions')).suggestions.map((g) => [g.clusterId, g.faceCount]), [[101, 3], [102, 1], [103, 1]]);

  const fromUpload = (await apiCall(s, 'POST', '/api/faces/profiles', { name: 'Bo', embeddings: [[1], [2]], referenceCropBase64: 'AAAA' })).json();
  assert.equal(fromUpload.profile.name, 'Bo');
  assert.deepEqual((await get(s, '/__control/faces')).people.at(-1), { id: 3, name: 'Bo', embeddings: 2, referenceCrop: true });

  for (const body of [
    { name: 'Cy', embeddings: [] },
    { name: 'Cy', embeddings: [[]] },
    { name: 'Cy', embeddings: [['0.5']] },
    { name: 'Cy', embeddings: 'x' },
    { name: 'Cy', embeddings: [[1]], thumbnailFileId: 999 },
    { name: 'Cy', embeddings: [[1]], referenceCropBase64: 5 },
    { name: '', embeddings: [[1]] },
  ]) {
    assert.equal((await apiCall(s, 'POST', '/api/faces/profiles', body)).status, 400, JSON.stringify(body));
  }
  assert.equal((await apiCall(s, 'POST', '/api/faces/profiles', { name: 'ARI', embeddings: [[1]] })).status, 409);
  assert.equal((await apiCall(s, 'POST', '/api/faces/profiles/2/assign-face', { faceId: 6, detachFromCluster: 'yes' })).status, 400);
});

test('a malformed multipart body is refused, not crashed on', async (t) => {
  const s = await startInProcess(t);
  const raw = (contentType, body) =>
    call(s.port, 'POST', '/api/faces/embed-reference', { token: true, nonce: true, body, headers: { 'Content-Type': contentType } });
  assert.equal((await raw('multipart/form-data; boundary=xyz', '--xyz\r\nno headers end')).status, 400);
  assert.equal((await raw('multipart/form-data; charset=utf-8', '--xyz--')).status, 400);
  assert.equal((await raw('multipart/form-data; boundary=xyz', '')).status, 400);
});
