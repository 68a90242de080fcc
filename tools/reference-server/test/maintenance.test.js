// Indexing actions and the developer maintenance tools.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, startInProcess } from './helpers.js';

const json = async (s, method, path, body) => {
  const r = await apiCall(s, method, path, body);
  assert.equal(r.status, 200, `${method} ${path}: ${r.body}`);
  return r.json();
};

test('indexing: failed files, retry, re-index and the people check', async (t) => {
  const s = await startInProcess(t, { control: true });
  const failed = Array.from({ length: 12 }, (_, i) => ({ path: `/lib/IMG_${i}.jpg`, error_msg: 'decode failed' }));
  await json(s, 'POST', '/__control/ingestion', { failed, counters: { enriched: 4, queued: 2 } });
  const status = await json(s, 'GET', '/api/ingestion/status');
  assert.deepEqual([status.errors, status.enriched, status.queued], [12, 4, 2]);
  assert.equal((await json(s, 'GET', '/api/ingestion/queue?status=error&limit=10')).length, 10);
  assert.equal((await apiCall(s, 'GET', '/api/ingestion/queue?status=error&limit=ten')).status, 400);
  assert.deepEqual(await json(s, 'POST', '/api/ingestion/retry-failed'), { ok: true, queued: 12 });
  assert.deepEqual(await json(s, 'GET', '/api/ingestion/queue?status=error&limit=10'), []);

  assert.equal((await json(s, 'POST', '/api/ingestion/reindex-all')).queued, s.state.files.length);
  assert.ok((await json(s, 'POST', '/api/ingestion/regen-thumbs?force=1')).regenerated > 0);
  assert.deepEqual(await json(s, 'POST', '/api/ingestion/reset-captioning'), { ok: true, captionsCleared: 4, tagsCleared: 12 });
  assert.deepEqual(await json(s, 'GET', '/api/faces/profiles?exists=1'), { hasProfiles: true });
  assert.ok(Array.isArray((await json(s, 'GET', '/api/faces/profiles')).profiles));

  for (const body of [{ counters: { bogus: 1 } }, { counters: { queued: -1 } }, { failed: [{ path: 3 }] }, { diskCleanupError: 5 }]) {
    assert.equal((await apiCall(s, 'POST', '/__control/ingestion', body)).status, 400, JSON.stringify(body));
  }
});

test('captions: start needs the loaded model; stop ends the job', async (t) => {
  const s = await startInProcess(t, { control: true });
  assert.equal((await apiCall(s, 'POST', '/api/advanced-model/captioning/start')).status, 409);
  await json(s, 'POST', '/__control/chat', { advancedEnabled: true });
  await json(s, 'POST', '/api/advanced-model/captioning/start');
  assert.equal((await json(s, 'GET', '/api/advanced-model/captioning')).running, true);
  await json(s, 'POST', '/api/advanced-model/captioning/stop');
  assert.equal((await json(s, 'GET', '/api/advanced-model/captioning')).running, false);
});

test('migration: a plan, a refused unreviewed run, then the moved result with its backup', async (t) => {
  const s = await startInProcess(t);
  const plan = await json(s, 'GET', '/api/debug/flat-media-migration');
  assert.ok(plan.count > 0);
  assert.equal(plan.sampleItems.length, plan.count);
  assert.ok(plan.sampleItems.every((i) => i.from.startsWith(plan.mediaRoot) && i.to.startsWith(plan.mediaRoot)));
  assert.equal((await apiCall(s, 'POST', '/api/debug/flat-media-migration/execute', {})).status, 400);
  assert.equal((await apiCall(s, 'POST', '/api/debug/flat-media-migration/execute', { confirmMigrationReviewed: 'yes' })).status, 400);
  const result = await json(s, 'POST', '/api/debug/flat-media-migration/execute', { confirmMigrationReviewed: true });
  assert.equal(result.count, plan.count);
  assert.ok(result.backupPath.startsWith(s.appSupport));
  assert.equal((await json(s, 'GET', '/api/debug/flat-media-migration')).count, 0);
});

test('thumbnails: integrity counts and a one-time orphan clean-up', async (t) => {
  const s = await startInProcess(t);
  const r = await json(s, 'GET', '/api/debug/thumbnail-integrity');
  assert.equal(r.ok + r.no_thumbnail + r.stale_name + r.missing, r.total);
  const first = await json(s, 'POST', '/api/library/cleanup-orphaned-thumbs');
  assert.equal(first.deleted.length, 3);
  assert.deepEqual((await json(s, 'POST', '/api/library/cleanup-orphaned-thumbs')).deleted, []);
});

test('sync history: only resolved records older than 90 days go', async (t) => {
  const now = Date.UTC(2026, 5, 1);
  const s = await startInProcess(t, { now: () => now });
  const day = 86_400;
  const at = (days) => Math.floor(now / 1000) - days * day;
  s.state.sessions = [
    { id: 1, kind: 'phone', startedAt: at(120), failedCount: 0, pendingCount: 0 },
    { id: 2, kind: 'phone', startedAt: at(120), failedCount: 2, pendingCount: 0 },
    { id: 3, kind: 'phone', startedAt: at(10), failedCount: 0, pendingCount: 0 },
    { id: 4, kind: 'computer', startedAt: at(200), state: 'completed' },
    { id: 5, kind: 'computer', startedAt: at(200), state: 'failed' },
  ];
  assert.equal((await json(s, 'POST', '/api/debug/sync-history/delete-old')).deletedSessions, 2);
  assert.deepEqual(s.state.sessions.map((x) => x.id), [2, 3, 5]);
});

test('reset: empties the library, pauses computer sync and reports a failed disk clean-up', async (t) => {
  const s = await startInProcess(t, { control: true });
  await json(s, 'POST', '/__control/ingestion', { diskCleanupError: 'EBUSY: thumbs locked' });
  const r = await json(s, 'POST', '/api/debug/reset');
  assert.deepEqual(r, { ok: true, diskCleanupFailed: true, diskCleanupError: 'EBUSY: thumbs locked', computerSyncPaused: true });
  assert.equal((await json(s, 'GET', '/api/ingestion/status')).done, 0);
  assert.equal((await json(s, 'GET', '/api/sync/uploaded-count')).count, 0);
  assert.equal((await json(s, 'GET', '/api/sync/status')).computerSyncPausedAfterReset, true);
  await json(s, 'POST', '/api/sync/resume');
  assert.equal((await json(s, 'GET', '/api/sync/status')).computerSyncPausedAfterReset, false);
});
