// Phone sync answers and the controls that play a phone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { apiCall, call, startInProcess } from './helpers.js';

async function events(port) {
  const { ticket } = (await call(port, 'GET', '/api/ws-ticket')).json();
  const socket = new WebSocket(`ws://127.0.0.1:${port}/ws?ticket=${ticket}`);
  const seen = [];
  socket.on('message', (m) => seen.push(JSON.parse(String(m))));
  await new Promise((r) => socket.once('open', r));
  return { seen, close: () => socket.close() };
}

const settle = () => new Promise((r) => setTimeout(r, 50));

test('a played transfer: progress, pause, resume and done reach the stream and the history', async (t) => {
  const s = await startInProcess(t, { control: true });
  const ws = await events(s.port);
  t.after(ws.close);
  const play = (body) => apiCall(s, 'POST', '/__control/phone/transfer', { deviceId: 'd-5f2c81a0', ...body });

  assert.deepEqual((await apiCall(s, 'GET', '/api/sync/history?limit=3')).json(), { sessions: [] });
  assert.equal((await play({ action: 'progress' })).status, 409, 'no transfer yet');
  assert.equal((await play({ action: 'start', filesTotal: 4, bytesTotal: 4000 })).status, 200);
  assert.equal((await play({ action: 'progress', files: 2, bytes: 2000 })).status, 200);
  await play({ action: 'pause' });
  await play({ action: 'resume' });
  await play({ action: 'progress', files: 4, bytes: 4000 });
  await play({ action: 'done' });
  await settle();

  const names = ws.seen.map((m) => m.event).filter((e) => e !== 'connected');
  assert.deepEqual(names, ['device:presence', 'sync_progress', 'sync_progress', 'sync:paused', 'sync:resumed', 'sync_progress', 'sync:done']);
  const progress = ws.seen.filter((m) => m.event === 'sync_progress')[1].data;
  assert.equal(progress.bytesReceived, 2000);
  assert.equal(progress.currentFileOrdinal, 3);
  assert.deepEqual(ws.seen.at(-1).data, { deviceId: 'd-5f2c81a0', deviceName: 'Pixel 8', filesReceived: 4 });

  const { sessions } = (await apiCall(s, 'GET', '/api/sync/history?limit=3')).json();
  assert.equal(sessions.length, 1);
  assert.equal(sessions[0].uploadedCount, 4);
  assert.equal((await apiCall(s, 'GET', '/api/sync/uploaded-count')).json().count, 13);
  const since = Math.floor(Date.now() / 1000) - 60;
  const { files } = (await apiCall(s, 'GET', `/api/sync/recent?limit=8&since=${since}`)).json();
  assert.equal(files.length, 4);
  assert.equal(files[0].syncSessionId, sessions[0].id);
  const future = since + 3600;
  assert.deepEqual((await apiCall(s, 'GET', `/api/sync/recent?limit=8&since=${future}`)).json(), { files: [] });
});

test('recent, history and transfer controls refuse malformed input', async (t) => {
  const s = await startInProcess(t, { control: true });
  for (const path of ['/api/sync/recent?limit=x', '/api/sync/recent?since=1e9', '/api/sync/history?limit=-']) {
    assert.equal((await apiCall(s, 'GET', path)).status, 400, path);
  }
  for (const body of [
    { deviceId: 'd-5f2c81a0', action: 'explode' },
    { deviceId: 'd-5f2c81a0', action: 'start', filesTotal: -1 },
    { deviceId: 'd-5f2c81a0', action: 'start', bytesTotal: 1.5 },
  ]) {
    assert.equal((await apiCall(s, 'POST', '/__control/phone/transfer', body)).status, 400, JSON.stringify(body));
  }
  assert.equal((await apiCall(s, 'POST', '/__control/phone/transfer', { deviceId: 'nope', action: 'start' })).status, 404);
});

test('a played pairing request is pending and announced; status overrides show in /api/status', async (t) => {
  const s = await startInProcess(t, { control: true });
  const ws = await events(s.port);
  t.after(ws.close);
  const { requestId } = (await apiCall(s, 'POST', '/__control/phone/pair', { deviceName: 'Pixel 8' })).json();
  await settle();
  assert.equal(ws.seen.at(-1).event, 'pair:request');
  assert.equal(ws.seen.at(-1).data.id, requestId);
  assert.deepEqual((await apiCall(s, 'GET', '/api/pair/pending')).json().requests.map((r) => r.id), [requestId]);

  await apiCall(s, 'POST', '/__control/status', { localIp: null, desktopSyncRole: 'replica' });
  const status = (await call(s.port, 'GET', '/api/status')).json();
  assert.equal(status.localIp, null);
  assert.equal(status.desktopSyncRole, 'replica');
});

test('model download: a second start while one runs is refused with 409', async (t) => {
  const s = await startInProcess(t);
  assert.equal((await apiCall(s, 'GET', '/api/ingestion/models-status')).json().allPresent, false);
  assert.equal((await apiCall(s, 'POST', '/api/ingestion/download-models')).status, 200);
  assert.equal((await apiCall(s, 'POST', '/api/ingestion/download-models')).status, 409);
});
