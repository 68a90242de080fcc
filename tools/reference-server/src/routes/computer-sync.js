// Computer-to-computer sync as the sync engine's manager reports it: this computer's
// device id, its role, the paired computers, the shared folder and, on a Backup Copy,
// the items that differ from Primary. The test controls change any of it.
import { HttpError, sendJson } from '../http/respond.js';
import { settingsOf } from '../settings-store.js';

const OWN_ID = 'MFRGGZD-FMZTGQ3-LMNZXG6-3TPJ2XK-5DXOZ3H-ELMNOP2-QRSTUV3-WXYZAB4';

const bare = (id) => id.toUpperCase().replace(/-/g, '');
const grouped = (id) => bare(id).match(/.{1,7}/g).join('-');
const validId = (id) => typeof id === 'string' && /^[A-Z2-7]{56}$/.test(bare(id));

export function initialComputerSync() {
  return {
    state: 'online',
    errorMessage: null,
    mitigation: null,
    deviceId: OWN_ID,
    role: 'primary',
    pairingConflictUnresolved: false,
    computerSyncPausedAfterReset: false,
    devices: [
      {
        deviceId: 'KBQWY2L-FN5XW4Z-DSN5ZGK-3TMFZXG-2LNNRXW-O3DMNZS-GKY3DMM-ZTGQ2LA',
        name: 'Studio Backup',
        connected: true,
      },
    ],
    folder: { state: 'idle', localFiles: 1240, globalFiles: 1240, needFiles: 0, needBytes: 0, errors: 0 },
    // Role of the first paired computer, for the promotion's confirmation.
    peerRole: 'replica',
    localChanges: [],
    // Names that force-remove cannot delete.
    stuck: [],
  };
}

function sync(state) {
  state.computerSync ??= initialComputerSync();
  return state.computerSync;
}

function syncStatus(cs) {
  return {
    state: cs.state,
    ...(cs.errorMessage ? { errorMessage: cs.errorMessage } : {}),
    ...(cs.mitigation ? { mitigation: cs.mitigation } : {}),
    deviceId: cs.deviceId,
    desktopSyncRole: cs.role,
    pairingConflictUnresolved: cs.pairingConflictUnresolved,
    computerSyncPausedAfterReset: cs.computerSyncPausedAfterReset,
    devices: cs.devices,
    ...(cs.folder ? { folder: cs.folder } : {}),
  };
}

/** The status answer: the engine's state with the LAN-only network policy laid over it. */
export function syncStatusOf(state) {
  const lanFailed = settingsOf(state).lanPolicyFailed;
  return {
    ...syncStatus(sync(state)),
    ...(lanFailed ? { state: 'error', errorMessage: 'Could not apply the LAN-only network policy.' } : {}),
    errorCode: lanFailed ? 'LAN_POLICY_FAILED' : null,
    networkMode: lanFailed ? 'lan_only_error' : 'lan_only',
    networkPolicyVerified: !lanFailed,
  };
}

function peerOr404(cs, id) {
  const peer = cs.devices.find((d) => bare(d.deviceId) === bare(id));
  if (!peer) throw new HttpError(404, 'That computer is not paired.');
  return peer;
}

function requireOnline(cs) {
  if (cs.state !== 'online') throw new HttpError(409, 'The sync engine is not running.');
}

const CONTROL_KEYS = [
  'state',
  'errorMessage',
  'mitigation',
  'deviceId',
  'role',
  'pairingConflictUnresolved',
  'computerSyncPausedAfterReset',
  'devices',
  'folder',
  'peerRole',
  'localChanges',
  'stuck',
];

export function register(router) {
  router.get('/api/sync/status', ({ state }) => syncStatusOf(state));

  router.post('/api/sync/devices', async ({ state, body }) => {
    const cs = sync(state);
    requireOnline(cs);
    const { deviceId, name } = await body();
    if (!validId(deviceId)) throw new HttpError(400, 'Invalid device ID.');
    if (bare(deviceId) === bare(cs.deviceId)) throw new HttpError(400, "That is this computer's own device ID.");
    if (cs.devices.some((d) => bare(d.deviceId) === bare(deviceId))) throw new HttpError(409, 'That computer is already paired.');
    const shown = typeof name === 'string' && name.trim() !== '' ? name.trim().slice(0, 64) : 'Desktop Device';
    const peer = { deviceId: grouped(deviceId), name: shown, connected: false, peerState: 'added_local' };
    cs.devices.push(peer);
    return { ok: true, device: peer };
  });

  router.delete('/api/sync/devices/:id', ({ state, params }) => {
    const cs = sync(state);
    const peer = peerOr404(cs, params.id);
    cs.devices.splice(cs.devices.indexOf(peer), 1);
    return { ok: true };
  });

  router.post('/api/sync/scan', ({ state }) => {
    requireOnline(sync(state));
    return { ok: true };
  });

  router.post('/api/sync/resume', ({ state }) => {
    const cs = sync(state);
    requireOnline(cs);
    cs.computerSyncPausedAfterReset = false;
    return { ok: true };
  });

  router.post('/api/sync/self-demote', ({ state }) => {
    const cs = sync(state);
    requireOnline(cs);
    cs.role = 'replica';
    cs.peerRole = 'primary';
    cs.pairingConflictUnresolved = false;
    return { ok: true, role: cs.role };
  });

  router.post('/api/sync/devices/:id/keep-primary', ({ state, params }) => {
    const cs = sync(state);
    peerOr404(cs, params.id);
    if (!cs.pairingConflictUnresolved) throw new HttpError(409, 'There is no role conflict to resolve.');
    cs.pairingConflictUnresolved = false;
    cs.peerRole = 'replica';
    return { ok: true, role: cs.role };
  });

  router.post('/api/sync/devices/:id/check-role', ({ state, params }) => {
    const cs = sync(state);
    peerOr404(cs, params.id);
    if (cs.role !== 'primary' || cs.peerRole !== 'primary') cs.pairingConflictUnresolved = false;
    return { ok: true, role: cs.role, peerRole: cs.peerRole };
  });

  router.post('/api/sync/promote', ({ state, res }) => {
    const cs = sync(state);
    requireOnline(cs);
    if (cs.role !== 'replica') throw new HttpError(409, 'This computer is already Primary.');
    const needFiles = cs.folder?.needFiles ?? 0;
    const needBytes = cs.folder?.needBytes ?? 0;
    if (needFiles > 0 || needBytes > 0) {
      return sendJson(res, 409, { code: 'STILL_SYNCING', needFiles, needBytes, error: 'This computer is still syncing.' });
    }
    cs.role = 'primary';
    // With a paired Primary still out there, sync stays paused until it steps down.
    const paused = cs.devices.length > 0 && cs.peerRole === 'primary';
    return { ok: true, paused };
  });

  router.post('/api/sync/devices/:id/confirm-promotion', ({ state, params }) => {
    const cs = sync(state);
    peerOr404(cs, params.id);
    if (cs.devices.length > 1) {
      return { outcome: 'paused', code: 'OTHER_PEER_EXISTS', error: 'Another paired computer is still set as Primary.' };
    }
    return { outcome: cs.peerRole === 'replica' ? 'resumed' : 'paused' };
  });

  router.get('/api/sync/local-changes', ({ state }) => {
    const cs = sync(state);
    const files = cs.role === 'replica' ? cs.localChanges : [];
    return { count: files.length, files };
  });

  router.post('/api/sync/local-changes/revert', ({ state }) => {
    const cs = sync(state);
    requireOnline(cs);
    if (cs.role !== 'replica') throw new HttpError(409, 'Only a Backup Copy can restore to match Primary.');
    cs.localChanges = cs.localChanges.filter((f) => cs.stuck.includes(f.name));
    return { ok: true };
  });

  router.post('/api/sync/local-changes/force-remove', async ({ state, body }) => {
    const cs = sync(state);
    requireOnline(cs);
    const { names } = await body();
    if (!Array.isArray(names) || !names.every((n) => typeof n === 'string')) throw new HttpError(400, 'names must be a list of texts');
    const known = new Set(cs.localChanges.map((f) => f.name));
    const failed = names.filter((n) => !known.has(n) || cs.stuck.includes(n));
    const removed = names.filter((n) => !failed.includes(n));
    cs.localChanges = cs.localChanges.filter((f) => !removed.includes(f.name));
    return { ok: true, removed, failed };
  });
}

// Test control: lay fields over the computer sync state; `reset: true` starts afresh.
export function registerControl(router) {
  router.post('/__control/computer-sync', async ({ state, body }) => {
    const patch = await body();
    if (patch.reset === true) state.computerSync = initialComputerSync();
    const cs = sync(state);
    for (const key of CONTROL_KEYS) if (key in patch) cs[key] = patch[key];
    return syncStatus(cs);
  });
}
