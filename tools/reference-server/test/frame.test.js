// What the interface frame calls: the tier and its promotion actions, file details, and the
// switch that makes the next starts fail (the shell then respawns the server).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, call, spawnServer, startInProcess, tempDir } from './helpers.js';

test('tier: basic by default, replaceable by a control, and the promotion actions', async (t) => {
  const s = await startInProcess(t, { control: true });
  assert.equal((await apiCall(s, 'GET', '/api/tier')).json().tier, 'basic');

  const answer = { tier: 'standard', t2: { available: true }, t3: { enabled: true, ollamaInstalled: true, modelDownloaded: false, modelLoaded: false } };
  assert.equal((await apiCall(s, 'POST', '/__control/tier', { answer })).status, 200);
  assert.deepEqual((await apiCall(s, 'GET', '/api/tier')).json(), answer);
  assert.equal((await apiCall(s, 'POST', '/__control/tier', { answer: [1] })).status, 400);
  await apiCall(s, 'POST', '/__control/tier', { answer: null });
  assert.equal((await apiCall(s, 'GET', '/api/tier')).json().tier, 'basic');

  assert.equal((await apiCall(s, 'POST', '/api/advanced-model/load')).status, 409, 'nothing to load yet');
  assert.equal((await apiCall(s, 'POST', '/api/advanced-model/ollama-pull')).status, 200);
  assert.equal((await apiCall(s, 'POST', '/api/advanced-model/load')).status, 200);
  assert.equal(s.state.models.modelDownloaded, true);
  assert.equal(s.state.models.modelLoaded, true);
  assert.equal((await call(s.port, 'POST', '/api/advanced-model/load', { token: true })).status, 403, 'a nonce is required');
});

test('tier: follows the model downloads and the Advanced-AI switch, and says when it changes', async (t) => {
  const s = await startInProcess(t, { control: true });
  const tier = async () => (await apiCall(s, 'GET', '/api/tier')).json();
  const before = await tier();
  assert.equal(before.tier, 'basic');
  assert.deepEqual(before.t2, { available: false, modelsTotal: 8 });
  assert.deepEqual(before.t3, { enabled: false, ollamaInstalled: true, modelDownloaded: false, modelLoaded: false });

  assert.equal((await apiCall(s, 'POST', '/api/ingestion/download-models')).status, 200);
  await waitUntil(() => s.state.models.basicPresent === true);
  const standard = await tier();
  assert.equal(standard.tier, 'standard');
  assert.equal(standard.t2.available, true);
  assert.equal(standard.capabilities.photoSearch, true);
  assert.equal(standard.capabilities.aiChat, false);

  assert.equal((await apiCall(s, 'POST', '/api/advanced-model/toggle', { enabled: true })).status, 200);
  assert.equal((await tier()).t3.enabled, true);
  assert.equal((await tier()).tier, 'standard', 'on, but no model loaded yet');
  await apiCall(s, 'POST', '/api/advanced-model/ollama-pull');
  assert.equal((await tier()).t3.modelDownloaded, true);
  await apiCall(s, 'POST', '/api/advanced-model/load');
  const advanced = await tier();
  assert.equal(advanced.tier, 'advanced');
  assert.equal(advanced.capabilities.aiCaptions, true);

  assert.equal((await apiCall(s, 'POST', '/api/advanced-model/toggle', { enabled: false })).status, 200);
  const off = await tier();
  assert.equal(off.tier, 'standard');
  assert.deepEqual([off.t3.enabled, off.t3.modelLoaded], [false, false]);
  await apiCall(s, 'POST', '/api/ingestion/delete-models');
  assert.equal((await tier()).tier, 'basic');
});

async function waitUntil(check) {
  for (let i = 0; i < 100 && !check(); i++) await new Promise((r) => setTimeout(r, 20));
  assert.ok(check());
}

test('file details carry the stored fields a details panel shows', async (t) => {
  const s = await startInProcess(t);
  const { file } = (await apiCall(s, 'GET', '/api/files/1/metadata')).json();
  assert.deepEqual(Object.keys(file).slice(0, 4), ['filename', 'path', 'sizeBytes', 'mimeType']);
  assert.equal(file.sortDate, file.takenAt);
  assert.equal(file.sortDateSource, 'capture');
  assert.equal(file.latitude, 48.8584);
  assert.equal(file.sourceDeviceId, 'd-5f2c81a0');
  assert.equal(typeof file.modifiedAtFs, 'number');
  const audio = (await apiCall(s, 'GET', '/api/files/7/metadata')).json().file;
  assert.equal(audio.cameraMake, null);
  assert.equal((await apiCall(s, 'GET', '/api/files/99/metadata')).status, 404);
});

test('fail-next-starts: that many starts exit at once, then the server starts again', async (t) => {
  const appSupport = tempDir();
  const first = await spawnServer(t, { TOVRIN_REFERENCE_CONTROL: '1' }, { appSupport });
  for (const count of [-1, 101, 1.5, 'x']) {
    assert.equal((await apiCall(first, 'POST', '/__control/fail-next-starts', { count })).status, 400);
  }
  assert.deepEqual((await apiCall(first, 'POST', '/__control/fail-next-starts', { count: 2 })).json(), { count: 2 });
  first.child.kill('SIGTERM');
  await first.exited;

  for (let i = 0; i < 2; i++) {
    const failing = await spawnServer(t, {}, { appSupport });
    assert.deepEqual(await failing.exited, { code: 1, signal: null });
  }
  const again = await spawnServer(t, {}, { appSupport });
  assert.equal(again.exit, null);
  assert.equal(again.file('.reference-fail-starts'), null);
});
