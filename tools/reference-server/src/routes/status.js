// Health, identity and indexing state.
import { hostname, networkInterfaces, platform } from 'node:os';
import { readFileSync } from 'node:fs';
import { sendError } from '../http/respond.js';
import { beaconEnabled } from '../settings-store.js';

const pkg = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8'));
export const SERVER_VERSION = `${pkg.version}-reference`;

function lanAddress() {
  for (const list of Object.values(networkInterfaces())) {
    for (const addr of list ?? []) if (addr.family === 'IPv4' && !addr.internal) return addr.address;
  }
  return null;
}

export function serverStatus(state) {
  return {
    ok: true,
    version: SERVER_VERSION,
    db: 'ok',
    syncthing: 'offline',
    ollama: 'offline',
    cloud: 'not_configured',
    ingestion: { queued: 0, processing: 0 },
    totalFiles: state.files.length,
    localIp: lanAddress(),
    hostname: hostname(),
    platform: platform(),
    discovery: 'ok',
    mdns: 'ok',
    beacon: 'ok',
    beaconEnabled: beaconEnabled(state),
    firewallWarning: null,
    discoveryWarnings: [],
    desktopSyncRole: state.computerSync?.role ?? 'primary',
    libraryIntegrityWarning: null,
    watcherRegistrationWarnings: [],
    sourceHealthWarnings: [],
    ...state.statusOverrides,
  };
}

export function ingestionStatus(state) {
  return {
    queued: 0,
    thumbnailing: 0,
    thumbnailed: 0,
    processing: 0,
    done: state.files.length,
    errors: state.ingestion.errors,
    enriched: 0,
    stale_count: 0,
    indexing_paused: false,
    thumbnail_paused: false,
    // Counters and flags set through /__control/ingestion.
    ...state.ingestion.counters,
  };
}

export function register(router) {
  router.get(
    '/api/status',
    ({ state, res }) => {
      if (state.statusCode !== 200) return sendError(res, state.statusCode, 'server is not ready');
      return serverStatus(state);
    },
    { auth: 'public' },
  );
  router.get('/api/desktop/identity', ({ state }) => ({ instanceId: state.identityInstanceId(), pid: process.pid }));
  router.get('/api/ingestion/status', ({ state }) => ingestionStatus(state));
}
