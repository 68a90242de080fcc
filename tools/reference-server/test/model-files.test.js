// The AI models tab: the model files, their download and deletion, and the advanced model's choices.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, startInProcess } from './helpers.js';

test('model files: eight missing at first, present after a download, gone after a delete', async (t) => {
  const s = await startInProcess(t, { control: true });
  const list = async () => (await apiCall(s, 'GET', '/api/models')).json().models;
  const first = await list();
  assert.equal(first.length, 8);
  assert.deepEqual(Object.keys(first[0]), ['id', 'filename', 'description', 'sizeBytes', 'present']);
  assert.ok(first.every((m) => m.present === false));
  assert.equal((await apiCall(s, 'POST', '/api/ingestion/download-models')).status, 200);
  assert.equal((await apiCall(s, 'POST', '/api/ingestion/delete-models')).status, 409, 'not while downloading');
  await new Promise((r) => setTimeout(r, 250));
  assert.ok((await list()).every((m) => m.present === true));
  await apiCall(s, 'POST', '/__control/advanced-model', { enabled: true, loaded: true });
  assert.equal((await apiCall(s, 'POST', '/api/ingestion/delete-models')).status, 200);
  assert.ok((await list()).every((m) => m.present === false));
  const am = (await apiCall(s, 'GET', '/api/advanced-model')).json();
  assert.equal(am.settings.enabled, false, 'the advanced model needs the standard models');
  assert.equal(am.loaded, false);
});

test('advanced model: switch, family and sizes are checked and kept; a new choice must be pulled again', async (t) => {
  const s = await startInProcess(t, { control: true });
  const get = async () => (await apiCall(s, 'GET', '/api/advanced-model')).json();
  const before = await get();
  assert.deepEqual(before.settings, { enabled: false, family: 'gemma4', size: 'e4b', qwenSize: '3b' });
  assert.equal(before.capabilities.totalMemoryGB, 16);
  assert.ok(before.models.every((m) => m.id.startsWith('gemma4-') && typeof m.minRamGB === 'number'));

  for (const [path, body] of [
    ['/api/advanced-model/toggle', { enabled: 'yes' }],
    ['/api/advanced-model/toggle', {}],
    ['/api/advanced-model/family', { family: 'qwen3' }],
    ['/api/advanced-model/family', { family: ['gemma4'] }],
    ['/api/advanced-model/size', { size: 'gemma4-e2b' }],
    ['/api/advanced-model/size', { size: '__proto__' }],
    ['/api/advanced-model/qwen-size', { size: '14b' }],
  ]) {
    assert.equal((await apiCall(s, 'POST', path, body)).status, 400, `${path} ${JSON.stringify(body)}`);
  }

  await apiCall(s, 'POST', '/api/advanced-model/toggle', { enabled: true });
  await apiCall(s, 'POST', '/api/advanced-model/ollama-pull');
  await apiCall(s, 'POST', '/api/advanced-model/load');
  let now = await get();
  assert.equal(now.ollamaModelPulled, true);
  assert.equal(now.models.find((m) => m.id === 'gemma4-e4b').downloaded, true);
  assert.equal(now.loaded, true);
  await apiCall(s, 'POST', '/api/advanced-model/unload');
  assert.equal((await get()).loaded, false);

  await apiCall(s, 'POST', '/api/advanced-model/family', { family: 'qwen-vl' });
  await apiCall(s, 'POST', '/api/advanced-model/qwen-size', { size: '7b' });
  now = await get();
  assert.deepEqual(now.settings, { enabled: true, family: 'qwen-vl', size: 'e4b', qwenSize: '7b' });
  assert.equal(now.ollamaModelPulled, false);
  await apiCall(s, 'POST', '/api/advanced-model/toggle', { enabled: false });
  assert.equal((await get()).settings.enabled, false);
});

test('the state control sets the simulated machine and refuses unknown or mistyped fields', async (t) => {
  const s = await startInProcess(t, { control: true });
  const set = (body) => apiCall(s, 'POST', '/__control/advanced-model-state', body);
  const r = await set({ totalMemoryGB: 7.5, ollamaAvailable: false, gpu: 'RTX 4070', gpuAcceleration: 'cuda' });
  assert.equal(r.status, 200);
  const am = (await apiCall(s, 'GET', '/api/advanced-model')).json();
  assert.equal(am.capabilities.totalMemoryGB, 7.5);
  assert.equal(am.capabilities.gpu, 'RTX 4070');
  assert.equal(am.ollamaAvailable, false);
  for (const body of [{ family: 'x' }, { totalMemoryGB: -1 }, { ollamaAvailable: 'no' }, { gemmaDownloadError: 3 }]) {
    assert.equal((await set(body)).status, 400, JSON.stringify(body));
  }
  assert.equal((await apiCall(s, 'POST', '/__control/model-files', { present: true })).status, 200);
  assert.ok((await apiCall(s, 'GET', '/api/models')).json().models.every((m) => m.present));
});
