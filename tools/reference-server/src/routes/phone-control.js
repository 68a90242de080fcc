// Test controls that play a phone: a pairing request and a transfer with
// progress, pause, resume, cancel and done, sent as the server's own events.
// Mounted only with TOVRIN_REFERENCE_CONTROL=1.
import { randomUUID } from 'node:crypto';
import { HttpError } from '../http/respond.js';
import { createPairRequest } from './pairing.js';

const ACTIONS = ['start', 'progress', 'pause', 'resume', 'cancel', 'done'];

function whole(value, name, fallback) {
  if (value === undefined) return fallback;
  if (!Number.isInteger(value) || value < 0) throw new HttpError(400, `${name} must be a whole number`);
  return value;
}

function progressPayload(device, t) {
  return {
    deviceId: device.id,
    deviceName: device.deviceName,
    batchId: t.batchId,
    filesReceived: t.filesReceived,
    filesTotal: t.filesTotal,
    bytesReceived: t.bytesReceived,
    bytesTotal: t.bytesTotal,
    currentFileOrdinal: Math.min(t.filesTotal, t.filesReceived + 1),
  };
}

/** A finished transfer: files appear as recently synced, in the count and in the history. */
function finish(state, device, t, now) {
  const sessionId = `s-${randomUUID().slice(0, 8)}`;
  const at = new Date(now).toISOString();
  const sample = state.files.slice(0, Math.min(t.filesReceived, 8));
  state.recentFiles = [
    ...sample.map((f) => ({
      id: f.id,
      filename: f.filename,
      mimeType: f.mimeType,
      thumbAvailable: Boolean(f.thumbnailAbsolutePath),
      syncSessionId: sessionId,
      deviceName: device.deviceName,
      sourceDeviceId: device.id,
      syncAt: at,
      uploadedAt: at,
    })),
    ...state.recentFiles,
  ];
  state.uploadedCount += t.filesReceived;
  device.totalUploads += t.filesReceived;
  device.lastSeen = at;
  state.sessions.unshift({
    id: sessionId,
    kind: 'phone',
    state: 'completed',
    sourceDeviceId: device.id,
    sourceDeviceName: device.deviceName,
    startedAt: Math.floor(t.startedAt / 1000),
    uploadedCount: t.filesReceived,
    skippedCount: 0,
    failedCount: 0,
    pendingCount: 0,
    uploadedBytes: t.bytesReceived,
    durationSeconds: Math.max(1, Math.round((now - t.startedAt) / 1000)),
    averageThroughputBytesPerSecond: null,
    attempts: [{ attemptNumber: 1, startedAt: Math.floor(t.startedAt / 1000), finishedAt: Math.floor(now / 1000) }],
    interruptionCauseCode: null,
    terminalReasonCode: null,
  });
}

export function register(router) {
  router.post('/__control/phone/pair', async ({ state, hub, body }) => {
    const request = createPairRequest(state, hub, await body());
    return { requestId: request.id };
  });

  router.post('/__control/phone/transfer', async ({ state, hub, body, now }) => {
    const { deviceId, action, filesTotal, bytesTotal, files, bytes } = await body();
    if (!ACTIONS.includes(action)) throw new HttpError(400, `action must be one of ${ACTIONS.join(', ')}`);
    const device = state.deviceById(deviceId);
    if (!device) throw new HttpError(404, `no device ${deviceId}`);
    const base = { deviceId: device.id, deviceName: device.deviceName };

    if (action === 'start') {
      const t = {
        batchId: randomUUID(),
        filesTotal: whole(filesTotal, 'filesTotal', 10),
        bytesTotal: whole(bytesTotal, 'bytesTotal', 10_000_000),
        filesReceived: 0,
        bytesReceived: 0,
        startedAt: now(),
      };
      state.transfers.set(device.id, t);
      device.online = true;
      device.lastSeen = new Date(now()).toISOString();
      hub.broadcast('device:presence', { deviceId: device.id, online: true });
      hub.broadcast('sync_progress', progressPayload(device, t));
      return { ok: true, batchId: t.batchId };
    }

    const t = state.transfers.get(device.id);
    if (!t) throw new HttpError(409, `no transfer from ${deviceId}; start one first`);
    switch (action) {
      case 'progress':
        t.filesReceived = Math.min(t.filesTotal, whole(files, 'files', t.filesReceived));
        t.bytesReceived = Math.min(t.bytesTotal, whole(bytes, 'bytes', t.bytesReceived));
        hub.broadcast('sync_progress', progressPayload(device, t));
        break;
      case 'pause':
        hub.broadcast('sync:paused', { ...base, filesReceived: t.filesReceived, filesTotal: t.filesTotal });
        break;
      case 'resume':
        hub.broadcast('sync:resumed', base);
        break;
      case 'cancel':
        state.transfers.delete(device.id);
        hub.broadcast('sync:cancelled', { ...base, filesReceived: t.filesReceived });
        break;
      case 'done':
        state.transfers.delete(device.id);
        finish(state, device, t, now());
        hub.broadcast('sync:done', { ...base, filesReceived: t.filesReceived });
        break;
    }
    return { ok: true };
  });

  // Fields laid over the status answer (discovery warnings, localIp, role, ...); null removes one.
  router.post('/__control/status', async ({ state, body }) => {
    const patch = await body();
    for (const [key, value] of Object.entries(patch)) {
      if (value === null && key !== 'localIp') delete state.statusOverrides[key];
      else state.statusOverrides[key] = value;
    }
    return { overrides: state.statusOverrides };
  });
}
