// Library-wide indexing actions and the developer maintenance tools. Nothing on
// disk is touched: a reset, a migration or a clean-up only changes what the
// reference server answers afterwards.
import { join } from 'node:path';
import { HttpError } from '../http/respond.js';
import { initialComputerSync } from './computer-sync.js';
import { settingsOf } from '../settings-store.js';

const DAY = 86_400;
const HISTORY_KEEP_DAYS = 90;
const COUNTERS = ['queued', 'thumbnailing', 'thumbnailed', 'processing', 'enriched', 'stale_count'];
const FLAGS = ['indexing_paused', 'thumbnail_paused'];

/** The maintenance state, made on first use. */
function upkeep(state) {
  state.upkeep ??= {
    // Library files still in the flat layout (before per-phone folders).
    flatIds: state.files.slice(0, 12).map((f) => f.id),
    migrationRuns: 0,
    orphanedThumbs: ['thumb_000041.webp', 'thumb_000042.webp', 'thumb_000077.webp'],
    diskCleanupError: null,
  };
  return state.upkeep;
}

const images = (state) => state.files.filter((f) => f.mimeType?.startsWith('image/'));

function wholeQuery(query, name, fallback, max) {
  const text = query.get(name);
  if (text === null || text === '') return fallback;
  if (!/^\d+$/.test(text)) throw new HttpError(400, `${name} must be a whole number`);
  return Math.min(Number(text), max);
}

const folderKeyOf = (device) => `${device.displayName.replace(/[^\p{L}\p{N}]+/gu, '-')}-${device.id.slice(-4)}`;

function migrationPlan(state) {
  const u = upkeep(state);
  const root = settingsOf(state).mediaRoot;
  const files = u.flatIds.map((id) => state.fileById(String(id))).filter(Boolean);
  const onlyDevice = state.devices.length === 1 ? state.devices[0] : null;
  const unattributed = files.filter((f) => !f.deviceId);
  const folderOf = (f) => {
    const d = state.deviceById(f.deviceId) ?? onlyDevice;
    return d ? folderKeyOf(d) : 'Unattributed';
  };
  return {
    count: files.length,
    mediaRoot: root,
    unattributedAssignedCount: onlyDevice ? unattributed.length : 0,
    ...(onlyDevice ? { unattributedTargetDevice: { displayName: onlyDevice.displayName, folderKey: folderKeyOf(onlyDevice) } } : {}),
    sampleItems: files.map((f) => ({ id: f.id, from: join(root, f.filename), to: join(root, folderOf(f), f.filename) })),
  };
}

// A resolved record is a finished session without failed or pending files, or a computer event that did not fail.
function resolved(session) {
  if (session.kind === 'computer') return session.state !== 'failed';
  return (session.failedCount ?? 0) === 0 && (session.pendingCount ?? 0) === 0;
}

export function register(router) {
  router.get('/api/ingestion/queue', ({ state, query }) => {
    const status = query.get('status');
    if (status !== null && status !== 'error') throw new HttpError(400, 'status must be error');
    const limit = wholeQuery(query, 'limit', 50, 500);
    return (state.ingestion.failed ?? []).slice(0, limit);
  });

  router.post('/api/ingestion/reindex-all', ({ state, hub }) => {
    const queued = state.files.length;
    if (queued > 0) {
      hub.broadcast('ingestion:progress', { done: 0, total: queued });
      setTimeout(() => hub.broadcast('ingestion:complete', { done: queued }), 1_000).unref();
    }
    return { ok: true, queued };
  });

  router.post('/api/ingestion/reset-captioning', ({ state, hub }) => {
    const captionsCleared = state.ingestion.counters?.enriched ?? 0;
    if (state.ingestion.counters) state.ingestion.counters.enriched = 0;
    state.captioning = null;
    hub.broadcast('caption:reset', null);
    return { ok: true, captionsCleared, tagsCleared: captionsCleared * 3 };
  });

  router.post('/api/advanced-model/captioning/start', ({ state, hub }) => {
    if (!state.models.advancedEnabled || !state.models.modelLoaded) throw new HttpError(409, 'AI model not loaded.');
    const total = images(state).length;
    state.captioning = { running: true, paused: false, done: 0, total, captioned: 0 };
    hub.broadcast('caption:progress', { status: 'running', done: 0, total });
    return { ok: true };
  });

  router.post('/api/advanced-model/captioning/stop', ({ state }) => {
    if (state.captioning) state.captioning = { ...state.captioning, running: false, paused: false };
    return { ok: true };
  });

  router.post('/api/debug/reset', ({ state }) => {
    const u = upkeep(state);
    state.files = [];
    state.recentFiles = [];
    state.uploadedCount = 0;
    state.captioning = null;
    state.ingestion = { errors: 0, failed: [] };
    u.flatIds = [];
    u.orphanedThumbs = [];
    const cs = (state.computerSync ??= initialComputerSync());
    const computerSyncPaused = cs.devices.length > 0;
    cs.computerSyncPausedAfterReset = computerSyncPaused;
    return {
      ok: true,
      diskCleanupFailed: u.diskCleanupError !== null,
      diskCleanupError: u.diskCleanupError,
      computerSyncPaused,
    };
  });

  router.get('/api/debug/flat-media-migration', ({ state }) => migrationPlan(state));

  router.post('/api/debug/flat-media-migration/execute', async ({ state, body }) => {
    const { confirmMigrationReviewed } = await body();
    if (confirmMigrationReviewed !== true) throw new HttpError(400, 'Review the migration plan first.');
    const u = upkeep(state);
    const result = migrationPlan(state);
    u.flatIds = [];
    u.migrationRuns += 1;
    return { ...result, backupPath: join(state.appSupport, 'backups', `library-before-migration-${u.migrationRuns}.db`) };
  });

  router.get('/api/debug/thumbnail-integrity', ({ state }) => {
    const list = images(state);
    const noThumbnail = list.filter((f) => !f.thumbnailAbsolutePath).length;
    return { total: list.length, ok: list.length - noThumbnail, stale_name: 0, missing: 0, no_thumbnail: noThumbnail };
  });

  router.post('/api/library/cleanup-orphaned-thumbs', ({ state }) => {
    const u = upkeep(state);
    const deleted = u.orphanedThumbs;
    u.orphanedThumbs = [];
    return { deleted, kept: images(state).length };
  });

  router.post('/api/debug/sync-history/delete-old', ({ state, now }) => {
    const cutoff = Math.floor(now() / 1000) - HISTORY_KEEP_DAYS * DAY;
    const before = state.sessions.length;
    state.sessions = state.sessions.filter((s) => !(s.startedAt < cutoff && resolved(s)));
    const kept = new Set(state.sessions.map((s) => s.id));
    for (const id of [...state.sessionItems.keys()]) if (!kept.has(id)) state.sessionItems.delete(id);
    return { ok: true, deletedSessions: before - state.sessions.length };
  });
}

export function registerControl(router) {
  // Sets the indexing counters, the failed files and whether a reset's disk clean-up fails.
  router.post('/__control/ingestion', async ({ state, body }) => {
    const { counters, failed, diskCleanupError } = await body();
    if (counters !== undefined) {
      if (counters === null || typeof counters !== 'object' || Array.isArray(counters)) throw new HttpError(400, 'counters must be an object');
      for (const [k, v] of Object.entries(counters)) {
        if (COUNTERS.includes(k) ? !(Number.isInteger(v) && v >= 0) : !(FLAGS.includes(k) && typeof v === 'boolean')) {
          throw new HttpError(400, `counters.${k} is not a known counter or flag`);
        }
      }
      state.ingestion.counters = { ...state.ingestion.counters, ...counters };
    }
    if (failed !== undefined) {
      const ok = Array.isArray(failed) && failed.every((e) => e && typeof e.path === 'string' && (e.error_msg === undefined || typeof e.error_msg === 'string'));
      if (!ok) throw new HttpError(400, 'failed must be a list of {path, error_msg}');
      state.ingestion.failed = failed.map((e) => ({ path: e.path, ...(e.error_msg === undefined ? {} : { error_msg: e.error_msg }) }));
      state.ingestion.errors = failed.length;
    }
    if (diskCleanupError !== undefined) {
      if (diskCleanupError !== null && typeof diskCleanupError !== 'string') throw new HttpError(400, 'diskCleanupError must be a text or null');
      upkeep(state).diskCleanupError = diskCleanupError;
    }
    return { ok: true };
  });
}
