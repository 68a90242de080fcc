// Sync history, its details and exports, approved phones and the computer sync status.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readOptions } from '../src/options.js';
import { createState } from '../src/state.js';
import { apiCall, call, sampleLibrary, startInProcess, tempDir } from './helpers.js';

const get = async (s, path) => (await apiCall(s, 'GET', path)).json();

test('the sample history filters by kind and phone on the server', async (t) => {
  const s = await startInProcess(t, { control: true });
  assert.equal((await apiCall(s, 'POST', '/__control/sync-history', { action: 'sample' })).status, 200);

  const all = (await get(s, '/api/sync/history?limit=100')).sessions;
  assert.ok(all.some((x) => x.kind === 'computer') && all.some((x) => x.kind === 'phone'));
  const cases = [
    ['kind=phone', (x) => x.kind !== 'computer'],
    ['kind=computer', (x) => x.kind === 'computer'],
    ['deviceId=d-5f2c81a0', (x) => x.sourceDeviceId === 'd-5f2c81a0'],
    ['kind=phone&deviceId=d-9a41c3e7', (x) => x.sourceDeviceId === 'd-9a41c3e7'],
    ['kind=computer&deviceId=d-9a41c3e7', () => false],
    ['deviceId=nobody', () => false],
  ];
  for (const [q, keep] of cases) {
    const { sessions } = await get(s, `/api/sync/history?limit=100&${q}`);
    assert.deepEqual(sessions.map((x) => x.id), all.filter(keep).map((x) => x.id), q);
  }
  assert.equal((await get(s, '/api/sync/history?limit=2')).sessions.length, 2);
  for (const bad of ['kind=tablet', 'kind=', 'limit=ten']) {
    assert.equal((await apiCall(s, 'GET', `/api/sync/history?${bad}`)).status, 400, bad);
  }
});

test('a phone session has a detail and an export; a computer event and a cleared history answer 404', async (t) => {
  const s = await startInProcess(t, { control: true });
  await apiCall(s, 'POST', '/__control/sync-history', { action: 'sample' });
  const { sessions } = await get(s, '/api/sync/history?limit=100');
  const phone = sessions.find((x) => x.kind === 'phone' && x.failedCount > 0);
  const computer = sessions.find((x) => x.kind === 'computer');

  const detail = await get(s, `/api/sync/history/${encodeURIComponent(phone.id)}`);
  assert.equal(detail.session.id, phone.id);
  assert.ok(detail.items.some((i) => i.state === 'failed' && i.resolvedAt === null));
  assert.ok(detail.items.some((i) => i.state === 'failed' && i.resolvedAt !== null));
  assert.ok(detail.items.some((i) => i.state === 'skipped'));
  const exported = await get(s, `/api/sync/history/${encodeURIComponent(phone.id)}/export`);
  assert.deepEqual(exported.session, phone);
  assert.equal(typeof exported.exportedAt, 'string');

  assert.equal((await apiCall(s, 'GET', `/api/sync/history/${computer.id}`)).status, 404);
  assert.equal((await apiCall(s, 'GET', '/api/sync/history/%E0%A4%A')).status, 404, 'a broken escape is no session');
  assert.equal((await call(s.port, 'GET', `/api/sync/history/${phone.id}`)).status, 403, 'the token is required');

  await apiCall(s, 'POST', '/__control/sync-history', { action: 'clear' });
  assert.deepEqual(await get(s, '/api/sync/history?limit=100'), { sessions: [] });
  assert.equal((await apiCall(s, 'GET', `/api/sync/history/${phone.id}`)).status, 404);
  assert.equal((await apiCall(s, 'GET', `/api/sync/history/${phone.id}/export`)).status, 404);
  assert.equal((await apiCall(s, 'POST', '/__control/sync-history', { action: 'explode' })).status, 400);
});

test('a played transfer lands in the history under its phone, with an empty detail', async (t) => {
  const s = await startInProcess(t, { control: true });
  const play = (action) => apiCall(s, 'POST', '/__control/phone/transfer', { deviceId: 'd-9a41c3e7', action });
  await play('start');
  await play('done');
  const { sessions } = await get(s, '/api/sync/history?limit=100&deviceId=d-9a41c3e7');
  assert.equal(sessions.length, 1);
  assert.deepEqual((await get(s, `/api/sync/history/${sessions[0].id}`)).items, []);
});

test('approved phones leave out forgotten ones and carry an approval time', async (t) => {
  const s = await startInProcess(t, { control: true });
  const before = (await get(s, '/api/pair/approved')).devices;
  assert.deepEqual(before.map((d) => d.id), ['d-5f2c81a0', 'd-9a41c3e7']);
  for (const d of before) assert.ok(Number.isFinite(Date.parse(d.approvedAt)), d.id);
  assert.deepEqual(Object.keys(before[1]), ['id', 'displayName', 'deviceName', 'approvedAt']);

  await apiCall(s, 'DELETE', '/api/devices/d-9a41c3e7');
  const { requestId } = (await apiCall(s, 'POST', '/__control/phone/pair', { deviceName: 'Galaxy' })).json();
  await apiCall(s, 'POST', '/api/pair/approve', { requestId });
  const after = (await get(s, '/api/pair/approved')).devices;
  assert.deepEqual(after.map((d) => d.displayName), ['Pixel 8', 'Galaxy']);
  assert.ok(Math.abs(Date.parse(after[1].approvedAt) - Date.now()) < 60_000);
});

test('TOVRIN_REFERENCE_SAMPLE_HISTORY seeds the history at start', () => {
  assert.equal(readOptions({ TOVRIN_APP_SUPPORT: '/tmp/x', TOVRIN_REFERENCE_SAMPLE_HISTORY: '1' }).sampleHistory, true);
  assert.equal(readOptions({ TOVRIN_APP_SUPPORT: '/tmp/x' }).sampleHistory, false);
  const state = createState({ libraryDir: sampleLibrary(), appSupport: tempDir(), instanceId: 'i', sampleHistory: true });
  assert.ok(state.sessions.length > 0);
  assert.ok(state.sessions.every((s) => s.kind === 'computer' || state.sessionItems.has(s.id)));
});
