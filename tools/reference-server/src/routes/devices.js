// Paired phones.
import { HttpError } from '../http/respond.js';

function deviceOr404(state, id) {
  const device = state.deviceById(id);
  if (!device) throw new HttpError(404, `no device ${id}`);
  return device;
}

function refreshDisplayName(device) {
  device.displayName = device.deviceAlias || device.deviceName;
}

export function applyDevicePatch(device, patch) {
  if (!patch || typeof patch !== 'object' || Array.isArray(patch)) throw new HttpError(400, 'expected a JSON object');
  if ('alwaysAllow' in patch && typeof patch.alwaysAllow !== 'boolean') throw new HttpError(400, 'alwaysAllow must be a boolean');
  if ('alias' in patch && patch.alias !== null && typeof patch.alias !== 'string') throw new HttpError(400, 'alias must be a text or null');
  if ('name' in patch && (typeof patch.name !== 'string' || patch.name.trim() === '')) throw new HttpError(400, 'name must be a non-empty text');
  if ('alwaysAllow' in patch) device.alwaysAllow = patch.alwaysAllow;
  if ('alias' in patch) device.deviceAlias = patch.alias === null || patch.alias.trim() === '' ? null : patch.alias.trim();
  if ('name' in patch) device.deviceName = patch.name.trim();
  refreshDisplayName(device);
  return device;
}

// Display names are told apart as a person reads them: case, width and spacing aside.
export function aliasKey(name) {
  const trimmed = typeof name === 'string' ? name.trim() : '';
  return trimmed === '' ? null : trimmed.normalize('NFKC').replace(/\s+/g, ' ').toLowerCase();
}

function aliasTaken(state, device, alias) {
  const key = aliasKey(alias);
  if (key === null) return false;
  return state.devices.some((d) => d !== device && !d.forgottenAt && aliasKey(d.deviceAlias || d.deviceName) === key);
}

export function register(router) {
  router.get('/api/devices', ({ state }) => ({ devices: state.devices }));

  router.patch('/api/devices/:id', async ({ state, params, body, hub }) => {
    const device = deviceOr404(state, params.id);
    const patch = await body();
    if (patch && typeof patch.alias === 'string' && aliasTaken(state, device, patch.alias)) {
      throw new HttpError(409, 'display name already used by another active device');
    }
    applyDevicePatch(device, patch);
    hub.broadcast('device:registry-changed', { deviceId: device.id });
    return { device };
  });

  // Forgetting keeps the record (its files stay attributed) and marks it.
  router.delete('/api/devices/:id', ({ state, params, hub }) => {
    const device = deviceOr404(state, params.id);
    device.forgottenAt ??= new Date().toISOString();
    device.online = false;
    hub.broadcast('device:registry-changed', { deviceId: device.id });
    return { ok: true };
  });

  router.post('/api/devices/:id/merge', async ({ state, params, body, hub }) => {
    const source = deviceOr404(state, params.id);
    const { mergeIntoDeviceId, confirmPhysicalRelocation } = await body();
    if (confirmPhysicalRelocation !== true) throw new HttpError(400, 'confirmPhysicalRelocation must be true');
    if (typeof mergeIntoDeviceId !== 'string' || mergeIntoDeviceId === source.id) {
      throw new HttpError(400, 'mergeIntoDeviceId must name another device');
    }
    const target = deviceOr404(state, mergeIntoDeviceId);
    target.totalUploads += source.totalUploads;
    target.online = target.online || source.online;
    target.lastSeen = source.lastSeen ?? target.lastSeen;
    target.forgottenAt = null;
    state.devices.splice(state.devices.indexOf(source), 1);
    hub.broadcast('device:registry-changed', { deviceId: target.id });
    return { ok: true, deviceId: target.id };
  });
}
