// Storage and connection settings: the sync folder, watched folders, the phone
// sync port, the discovery beacon and computer sync's LAN-only policy. The
// choices persist in the data folder (settings-store.js), so a restart keeps
// them as a real server would.
import { existsSync, statSync, statfsSync } from 'node:fs';
import { homedir } from 'node:os';
import { basename, dirname, isAbsolute, join, win32 } from 'node:path';
import { HttpError } from '../http/respond.js';
import { DEFAULT_SYNC_PORT, SYNC_PORT_RANGE, saveSettings, settingsOf } from '../settings-store.js';
import { syncStatusOf } from './computer-sync.js';

const MAX_LABEL = 200;

function isAbsolutePath(p) {
  return isAbsolute(p) || win32.isAbsolute(p);
}

function requirePath(value, name) {
  if (typeof value !== 'string' || value.trim() === '') throw new HttpError(400, `${name} must be a non-empty text`);
  const p = value.trim();
  if (p.includes('\0')) throw new HttpError(400, `${name} must not contain NUL`);
  if (!isAbsolutePath(p)) throw new HttpError(400, `${name} must be an absolute path`);
  return p;
}

function isDirectory(p) {
  try {
    return statSync(p).isDirectory();
  } catch {
    return false;
  }
}

function folderRecord(f) {
  const reachable = isDirectory(f.path);
  return {
    ...f,
    health: reachable ? 'available' : 'unreachable',
    ...(reachable ? {} : { last_error: `Folder not found: ${f.path}` }),
  };
}

function listFolders(state) {
  const a = settingsOf(state);
  const primary = { id: 'primary', type: 'primary', label: 'Tovrin Library', path: a.mediaRoot, enabled: true };
  return [primary, ...a.sources].map(folderRecord);
}

function sourceOr404(state, id) {
  if (id === 'primary') throw new HttpError(400, 'The sync folder cannot be paused or removed');
  const source = settingsOf(state).sources.find((s) => s.id === id);
  if (!source) throw new HttpError(404, `no folder ${id}`);
  return source;
}

// Free space of the drive that holds `path`; a folder that does not exist yet is
// measured on its nearest existing parent.
export function freeGB(path) {
  let p = path;
  while (!existsSync(p)) {
    const up = dirname(p);
    if (up === p) throw new HttpError(400, `no drive for ${path}`);
    p = up;
  }
  try {
    const s = statfsSync(p);
    return Math.round((Number(s.bavail) * Number(s.bsize)) / 1e8) / 10;
  } catch (e) {
    throw new HttpError(400, `cannot read free space of ${path}: ${e.code ?? e.message}`);
  }
}

function syncPortAnswer(state, portInUse) {
  const a = settingsOf(state);
  const [lo, hi] = SYNC_PORT_RANGE;
  let nextFreePort = null;
  for (let p = lo; p <= hi; p++) {
    if (p !== portInUse && p !== a.selectedPort) {
      nextFreePort = p;
      break;
    }
  }
  return {
    port: portInUse,
    selectedPort: a.selectedPort,
    nextFreePort,
    defaultPort: DEFAULT_SYNC_PORT,
    portMode: a.selectedPort === null ? 'default' : 'user_selected',
    supportedRange: [lo, hi],
    restartRequired: a.selectedPort !== a.portChoiceAtStart,
  };
}

export function register(router) {
  router.get('/api/sources', ({ state }) => listFolders(state));

  router.post('/api/sources', async ({ state, body }) => {
    const b = await body();
    const path = requirePath(b.path, 'path');
    if (!isDirectory(path)) throw new HttpError(400, `Folder does not exist: ${path}`);
    if (b.label !== undefined && (typeof b.label !== 'string' || b.label.length > MAX_LABEL)) {
      throw new HttpError(400, `label must be a text of at most ${MAX_LABEL} characters`);
    }
    if (listFolders(state).some((f) => f.path === path)) throw new HttpError(409, 'This folder is already watched');
    const a = settingsOf(state);
    const label = typeof b.label === 'string' && b.label.trim() !== '' ? b.label.trim() : basename(path) || path;
    const source = { id: `src-${a.nextId++}`, type: /tovrin backup/i.test(basename(path)) ? 'tovrin_backup' : 'custom', label, path, enabled: true };
    a.sources.push(source);
    saveSettings(state);
    return { source: folderRecord(source) };
  });

  router.patch('/api/sources/:id', async ({ state, params, body }) => {
    const source = sourceOr404(state, params.id);
    const b = await body();
    if (typeof b.enabled !== 'boolean') throw new HttpError(400, 'enabled must be a boolean');
    source.enabled = b.enabled;
    saveSettings(state);
    return { source: folderRecord(source) };
  });

  router.delete('/api/sources/:id', ({ state, params }) => {
    const source = sourceOr404(state, params.id);
    const a = settingsOf(state);
    a.sources.splice(a.sources.indexOf(source), 1);
    saveSettings(state);
    return { ok: true };
  });

  router.post('/api/sources/detect-tovrin', ({ state }) => {
    const watched = new Set(listFolders(state).map((f) => f.path));
    const candidates = [join(state.appSupport, 'Tovrin Backup'), join(homedir(), 'Tovrin Backup')];
    return { detected: candidates.filter((p) => isDirectory(p) && !watched.has(p)) };
  });

  router.get('/api/settings/media-root', ({ state }) => ({ mediaRoot: settingsOf(state).mediaRoot }));
  router.get('/api/settings/default-media-root', ({ state }) => ({ defaultMediaRoot: state.libraryDir }));
  router.post('/api/settings/media-root', async ({ state, body }) => {
    const b = await body();
    settingsOf(state).mediaRoot = requirePath(b.mediaRoot, 'mediaRoot');
    saveSettings(state);
    return { ok: true, mediaRoot: settingsOf(state).mediaRoot };
  });
  router.get('/api/settings/disk-space', ({ state, query }) => {
    const asked = query.get('path');
    const path = asked === null ? settingsOf(state).mediaRoot : requirePath(asked, 'path');
    return { path, freeGB: freeGB(path) };
  });

  router.get('/api/settings/sync-port', ({ state, req }) => syncPortAnswer(state, req.socket.localPort));
  router.post('/api/settings/sync-port', async ({ state, req, body }) => {
    const { port } = await body();
    const [lo, hi] = SYNC_PORT_RANGE;
    if (!Number.isInteger(port) || port < lo || port > hi) throw new HttpError(400, `Port must be a whole number from ${lo} to ${hi}`);
    settingsOf(state).selectedPort = port === DEFAULT_SYNC_PORT ? null : port;
    saveSettings(state);
    return syncPortAnswer(state, req.socket.localPort);
  });
  router.delete('/api/settings/sync-port', ({ state, req }) => {
    settingsOf(state).selectedPort = null;
    saveSettings(state);
    return syncPortAnswer(state, req.socket.localPort);
  });

  router.post('/api/settings/beacon', async ({ state, body }) => {
    const { enabled } = await body();
    if (typeof enabled !== 'boolean') throw new HttpError(400, 'enabled must be a boolean');
    settingsOf(state).beaconEnabled = enabled;
    saveSettings(state);
    return { ok: true, beaconEnabled: enabled };
  });

  router.post('/api/sync/retry-lan-policy', ({ state }) => {
    settingsOf(state).lanPolicyFailed = false;
    return syncStatusOf(state);
  });
}

// Test switch: make the LAN-only policy fail until the next retry.
export function registerControl(router) {
  router.post('/__control/lan-policy', async ({ state, body }) => {
    const { failed } = await body();
    if (typeof failed !== 'boolean') throw new HttpError(400, 'failed must be a boolean');
    settingsOf(state).lanPolicyFailed = failed;
    return { ok: true };
  });
}
