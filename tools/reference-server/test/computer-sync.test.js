// Computer-to-computer sync answers, and the display-name rule of paired phones.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, startInProcess } from './helpers.js';

const PEER = 'KBQWY2L-FN5XW4Z-DSN5ZGK-3TMFZXG-2LNNRXW-O3DMNZS-GKY3DMM-ZTGQ2LA';
const OTHER = 'ABCDEFG-HIJKLMN-OPQRSTU-VWXYZ23-4567ABC-DEFGHIJ-KLMNOPQ-RSTUVWX';

test('status names this computer, its role, the paired computer and the folder', async (t) => {
  const s = await startInProcess(t);
  const status = (await apiCall(s, 'GET', '/api/sync/status')).json();
  assert.equal(status.state, 'online');
  assert.equal(status.desktopSyncRole, 'primary');
  assert.equal(status.deviceId.replace(/-/g, '').length, 56);
  assert.deepEqual(status.devices.map((d) => d.name), ['Studio Backup']);
  assert.equal(status.folder.state, 'idle');
  assert.equal((await apiCall(s, 'GET', '/api/status')).json().desktopSyncRole, 'primary');
});

test('adding and removing a computer', async (t) => {
  const s = await startInProcess(t);
  const own = (await apiCall(s, 'GET', '/api/sync/status')).json().deviceId;
  for (const [deviceId, status] of [
    ['SHORT', 400],
    [own.replace(/-/g, '').toLowerCase(), 400],
    [PEER, 409],
    [7, 400],
  ]) {
    const res = await apiCall(s, 'POST', '/api/sync/devices', { deviceId, name: 'x' });
    assert.equal(res.status, status, String(deviceId));
    assert.equal(typeof res.json().error, 'string');
  }
  const added = await apiCall(s, 'POST', '/api/sync/devices', { deviceId: OTHER.toLowerCase().replace(/-/g, ''), name: '  ' });
  assert.equal(added.status, 200);
  assert.deepEqual(added.json().device, { deviceId: OTHER, name: 'Desktop Device', connected: false, peerState: 'added_local' });
  assert.equal((await apiCall(s, 'DELETE', `/api/sync/devices/${OTHER.replace(/-/g, '')}`)).status, 200);
  assert.equal((await apiCall(s, 'DELETE', `/api/sync/devices/${OTHER}`)).status, 404);
  assert.equal((await apiCall(s, 'GET', '/api/sync/status')).json().devices.length, 1);
});

test('promotion: refused while syncing, paused until the other computer steps down, then confirmed', async (t) => {
  const s = await startInProcess(t, { control: true });
  const control = (patch) => apiCall(s, 'POST', '/__control/computer-sync', patch);
  assert.equal((await apiCall(s, 'POST', '/api/sync/promote')).status, 409, 'already Primary');

  await control({ role: 'replica', peerRole: 'primary', folder: { state: 'syncing', needFiles: 12, needBytes: 900 } });
  const refused = await apiCall(s, 'POST', '/api/sync/promote');
  assert.equal(refused.status, 409);
  assert.deepEqual(refused.json(), { code: 'STILL_SYNCING', needFiles: 12, needBytes: 900, error: 'This computer is still syncing.' });

  await control({ folder: { state: 'idle', needFiles: 0, needBytes: 0 } });
  assert.deepEqual((await apiCall(s, 'POST', '/api/sync/promote')).json(), { ok: true, paused: true });
  const confirm = () => apiCall(s, 'POST', `/api/sync/devices/${PEER}/confirm-promotion`);
  assert.equal((await confirm()).json().outcome, 'paused');
  await control({ peerRole: 'replica' });
  assert.equal((await confirm()).json().outcome, 'resumed');
  assert.equal((await apiCall(s, 'POST', `/api/sync/devices/${OTHER}/confirm-promotion`)).status, 404);
});

test('role conflict actions and the resume after a reset', async (t) => {
  const s = await startInProcess(t, { control: true });
  const control = (patch) => apiCall(s, 'POST', '/__control/computer-sync', patch);
  await control({ pairingConflictUnresolved: true, peerRole: 'primary', computerSyncPausedAfterReset: true });
  assert.equal((await apiCall(s, 'POST', `/api/sync/devices/${PEER}/keep-primary`)).status, 200);
  assert.equal((await apiCall(s, 'POST', `/api/sync/devices/${PEER}/keep-primary`)).status, 409, 'no conflict left');
  await control({ pairingConflictUnresolved: true });
  assert.equal((await apiCall(s, 'POST', '/api/sync/self-demote')).json().role, 'replica');
  assert.equal((await apiCall(s, 'GET', '/api/status')).json().desktopSyncRole, 'replica');

  await control({ state: 'starting' });
  assert.equal((await apiCall(s, 'POST', '/api/sync/resume')).status, 409, 'engine not running');
  await control({ state: 'online' });
  assert.equal((await apiCall(s, 'POST', '/api/sync/resume')).status, 200);
  assert.equal((await apiCall(s, 'GET', '/api/sync/status')).json().computerSyncPausedAfterReset, false);
});

test('local changes on a Backup Copy: restore keeps stuck items, force-remove names what it could not delete', async (t) => {
  const s = await startInProcess(t, { control: true });
  const control = (patch) => apiCall(s, 'POST', '/__control/computer-sync', patch);
  const files = [
    { name: 'DCIM/a.jpg', size: 2048 },
    { name: 'DCIM/b.jpg', size: 3_000_000 },
    { name: 'DCIM/c.mov', size: 10 },
  ];
  await control({ localChanges: files, stuck: ['DCIM/c.mov'] });
  assert.deepEqual((await apiCall(s, 'GET', '/api/sync/local-changes')).json(), { count: 0, files: [] }, 'a Primary has none');
  assert.equal((await apiCall(s, 'POST', '/api/sync/local-changes/revert')).status, 409);

  await control({ role: 'replica' });
  assert.equal((await apiCall(s, 'GET', '/api/sync/local-changes')).json().count, 3);
  const removed = await apiCall(s, 'POST', '/api/sync/local-changes/force-remove', { names: ['DCIM/a.jpg', 'DCIM/c.mov', 'nope'] });
  assert.deepEqual(removed.json(), { ok: true, removed: ['DCIM/a.jpg'], failed: ['DCIM/c.mov', 'nope'] });
  assert.equal((await apiCall(s, 'POST', '/api/sync/local-changes/force-remove', { names: 'DCIM/b.jpg' })).status, 400);

  assert.equal((await apiCall(s, 'POST', '/api/sync/local-changes/revert')).status, 200);
  assert.deepEqual((await apiCall(s, 'GET', '/api/sync/local-changes')).json().files.map((f) => f.name), ['DCIM/c.mov']);
});

test('a display name another active phone uses is refused; a forgotten phone does not count', async (t) => {
  const s = await startInProcess(t);
  const pixel = 'd-5f2c81a0';
  const iphone = 'd-9a41c3e7';
  const rename = (id, alias) => apiCall(s, 'PATCH', `/api/devices/${id}`, { alias });
  assert.equal((await rename(pixel, '  LENA’S   iphone ')).status, 409);
  assert.equal((await rename(pixel, 'Pixel 8')).status, 200, 'its own name is no clash');
  assert.equal((await rename(pixel, '')).status, 200);
  assert.equal((await apiCall(s, 'DELETE', `/api/devices/${iphone}`)).status, 200);
  assert.equal((await rename(pixel, 'lena’s iphone')).status, 200);
});
