// Storage and connection settings: watched folders, the sync folder, the sync port, the beacon
// and the LAN-only policy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { apiCall, call, startInProcess } from './helpers.js';
import { createReferenceServer } from '../src/server.js';
import { createState } from '../src/state.js';

test('folders: the sync folder comes first; add, pause, resume and remove a folder', async (t) => {
  const s = await startInProcess(t);
  const list = async () => (await apiCall(s, 'GET', '/api/sources')).json();
  const [primary, sample] = await list();
  assert.equal(primary.type, 'primary');
  assert.equal(primary.path, s.state.libraryDir);
  assert.equal(primary.health, 'available');
  assert.equal(sample.health, 'unreachable', 'the sample folder does not exist yet');
  assert.match(sample.last_error, /not found/);

  const dir = join(s.appSupport, 'Trips');
  mkdirSync(dir);
  const added = await apiCall(s, 'POST', '/api/sources', { path: dir });
  assert.equal(added.status, 200);
  const { source } = added.json();
  assert.deepEqual({ label: source.label, type: source.type, enabled: source.enabled, health: source.health }, { label: 'Trips', type: 'custom', enabled: true, health: 'available' });

  assert.equal((await apiCall(s, 'PATCH', `/api/sources/${source.id}`, { enabled: false })).json().source.enabled, false);
  assert.equal((await apiCall(s, 'PATCH', `/api/sources/${source.id}`, { enabled: true })).json().source.enabled, true);
  assert.equal((await apiCall(s, 'DELETE', `/api/sources/${source.id}`)).status, 200);
  assert.ok(!(await list()).some((f) => f.id === source.id));
});

test('folders: refused requests', async (t) => {
  const s = await startInProcess(t);
  const dir = join(s.appSupport, 'Pics');
  mkdirSync(dir);
  const cases = [
    ['POST', '/api/sources', { path: '' }, 400],
    ['POST', '/api/sources', { path: 'relative/dir' }, 400],
    ['POST', '/api/sources', { path: join(s.appSupport, 'missing') }, 400],
    ['POST', '/api/sources', { path: dir, label: 5 }, 400],
    ['POST', '/api/sources', { path: s.state.libraryDir }, 409],
    ['PATCH', '/api/sources/primary', { enabled: false }, 400],
    ['PATCH', '/api/sources/src-1', { enabled: 'no' }, 400],
    ['PATCH', '/api/sources/nope', { enabled: false }, 404],
    ['DELETE', '/api/sources/primary', undefined, 400],
    ['DELETE', '/api/sources/nope', undefined, 404],
  ];
  for (const [method, path, body, status] of cases) {
    assert.equal((await apiCall(s, method, path, body)).status, status, `${method} ${path} ${JSON.stringify(body)}`);
  }
});

test('detection lists an existing backup folder that is not watched yet', async (t) => {
  const s = await startInProcess(t);
  const detect = async () => (await apiCall(s, 'POST', '/api/sources/detect-tovrin')).json().detected;
  assert.ok(!(await detect()).includes(join(s.appSupport, 'Tovrin Backup')));
  const backup = join(s.appSupport, 'Tovrin Backup');
  mkdirSync(backup);
  assert.ok((await detect()).includes(backup));
  const { source } = (await apiCall(s, 'POST', '/api/sources', { path: backup })).json();
  assert.equal(source.type, 'tovrin_backup');
  assert.ok(!(await detect()).includes(backup));
});

test('sync folder: change, free space and persistence across a restart', async (t) => {
  const s = await startInProcess(t);
  assert.equal((await apiCall(s, 'GET', '/api/settings/media-root')).json().mediaRoot, s.state.libraryDir);
  assert.equal((await apiCall(s, 'GET', '/api/settings/default-media-root')).json().defaultMediaRoot, s.state.libraryDir);
  const free = (await apiCall(s, 'GET', '/api/settings/disk-space')).json().freeGB;
  assert.equal(typeof free, 'number');
  // A folder that does not exist yet is measured on its drive.
  const later = join(s.appSupport, 'not', 'yet');
  assert.equal(typeof (await apiCall(s, 'GET', `/api/settings/disk-space?path=${encodeURIComponent(later)}`)).json().freeGB, 'number');
  assert.equal((await apiCall(s, 'GET', '/api/settings/disk-space?path=relative')).status, 400);

  assert.equal((await apiCall(s, 'POST', '/api/settings/media-root', { mediaRoot: later })).status, 200);
  assert.equal((await apiCall(s, 'POST', '/api/settings/media-root', { mediaRoot: 7 })).status, 400);
  const [primary] = (await apiCall(s, 'GET', '/api/sources')).json();
  assert.equal(primary.path, later);

  // A new process on the same data folder keeps the choice.
  const state = createState({ libraryDir: s.state.libraryDir, appSupport: s.appSupport, instanceId: 'again' });
  const app = createReferenceServer({ state, token: s.token, log: { error() {}, log() {} } });
  const port = await app.listen(0);
  t.after(() => app.close());
  assert.equal((await apiCall({ port, token: s.token }, 'GET', '/api/settings/media-root')).json().mediaRoot, later);
});

test('sync port: choose, refuse, return to default; a new choice needs a restart', async (t) => {
  const s = await startInProcess(t);
  const first = (await apiCall(s, 'GET', '/api/settings/sync-port')).json();
  assert.deepEqual(first, {
    port: s.port,
    selectedPort: null,
    nextFreePort: 7826,
    defaultPort: 7826,
    portMode: 'default',
    supportedRange: [7826, 7836],
    restartRequired: false,
  });
  const chosen = (await apiCall(s, 'POST', '/api/settings/sync-port', { port: 7830 })).json();
  assert.equal(chosen.selectedPort, 7830);
  assert.equal(chosen.portMode, 'user_selected');
  assert.equal(chosen.restartRequired, true);
  for (const port of [7825, 7837, 7830.5, '7830', null]) {
    const r = await apiCall(s, 'POST', '/api/settings/sync-port', { port });
    assert.equal(r.status, 400, JSON.stringify(port));
    assert.match(r.json().error, /7826 to 7836/);
  }
  const back = (await apiCall(s, 'DELETE', '/api/settings/sync-port')).json();
  assert.equal(back.selectedPort, null);
  assert.equal(back.restartRequired, false);
});

test('beacon switch shows in the status; LAN policy fails until a retry', async (t) => {
  const s = await startInProcess(t, { control: true });
  assert.equal((await call(s.port, 'GET', '/api/status')).json().beaconEnabled, true);
  assert.equal((await apiCall(s, 'POST', '/api/settings/beacon', { enabled: false })).status, 200);
  assert.equal((await call(s.port, 'GET', '/api/status')).json().beaconEnabled, false);
  assert.equal((await apiCall(s, 'POST', '/api/settings/beacon', { enabled: 'off' })).status, 400);

  const status = async () => (await apiCall(s, 'GET', '/api/sync/status')).json();
  assert.deepEqual([(await status()).networkMode, (await status()).networkPolicyVerified], ['lan_only', true]);
  await apiCall(s, 'POST', '/__control/lan-policy', { failed: true });
  assert.equal((await status()).errorCode, 'LAN_POLICY_FAILED');
  const retried = (await apiCall(s, 'POST', '/api/sync/retry-lan-policy')).json();
  assert.equal(retried.networkPolicyVerified, true);
});

test('settings routes need the token', async (t) => {
  const s = await startInProcess(t);
  for (const path of ['/api/sources', '/api/settings/sync-port', '/api/sync/status', '/api/settings/media-root']) {
    assert.equal((await call(s.port, 'GET', path)).status, 403, path);
  }
});
