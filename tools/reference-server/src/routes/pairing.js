// Pairing: the phone asks (token-free phone side), the interface approves or rejects.
import { randomBytes, randomUUID } from 'node:crypto';
import { HttpError } from '../http/respond.js';

function takeRequest(state, requestId) {
  const at = state.pairRequests.findIndex((r) => r.id === requestId);
  if (at < 0) throw new HttpError(404, `no pending pairing request ${requestId}`);
  return state.pairRequests.splice(at, 1)[0];
}

async function requestIdFrom(body) {
  const { requestId } = await body();
  if (typeof requestId !== 'string' || requestId === '') throw new HttpError(400, 'requestId must be a text');
  return requestId;
}

/** A phone's request to pair, as the phone side and the test controls make it. */
export function createPairRequest(state, hub, { deviceName, deviceIdentifier, platform } = {}) {
  if (typeof deviceName !== 'string' || deviceName.trim() === '') throw new HttpError(400, 'deviceName must be a text');
  const request = {
    id: randomUUID(),
    deviceName: deviceName.trim(),
    deviceIdentifier: typeof deviceIdentifier === 'string' ? deviceIdentifier : randomUUID(),
    platform: typeof platform === 'string' ? platform : 'unknown',
    requestedAt: new Date().toISOString(),
  };
  state.pairRequests.push(request);
  hub.broadcast('pair:request', request);
  return request;
}

export function register(router) {
  router.get('/api/pair/pending', ({ state }) => ({ requests: state.pairRequests }));

  router.post('/api/pair/approve', async ({ state, body, hub }) => {
    const payload = await body();
    if (typeof payload.requestId !== 'string') throw new HttpError(400, 'requestId must be a text');
    const request = takeRequest(state, payload.requestId);
    const device = {
      id: `d-${randomBytes(4).toString('hex')}`,
      deviceName: request.deviceName,
      deviceAlias: null,
      displayName: request.deviceName,
      deviceIdentifier: request.deviceIdentifier,
      platform: request.platform,
      online: true,
      lastSeen: new Date().toISOString(),
      totalUploads: 0,
      alwaysAllow: payload.alwaysAllow === true,
      forgottenAt: null,
      approvedAt: new Date().toISOString(),
    };
    state.devices.push(device);
    state.pairOutcomes.set(request.id, { status: 'approved', deviceId: device.id });
    hub.broadcast('device:approved', { id: device.id, deviceName: device.deviceName });
    hub.broadcast('device:registry-changed', { deviceId: device.id });
    return { ok: true, deviceId: device.id };
  });

  router.post('/api/pair/reject', async ({ state, body }) => {
    const request = takeRequest(state, await requestIdFrom(body));
    state.pairOutcomes.set(request.id, { status: 'rejected' });
    return { ok: true };
  });

  // Phone side.
  router.post(
    '/api/pair/request',
    async ({ state, body, hub }) => {
      const request = createPairRequest(state, hub, await body());
      return { requestId: request.id, status: 'pending' };
    },
    { auth: 'public' },
  );

  router.get(
    '/api/pair/status',
    ({ state, query }) => {
      const requestId = query.get('requestId') ?? '';
      if (state.pairRequests.some((r) => r.id === requestId)) return { requestId, status: 'pending' };
      const outcome = state.pairOutcomes.get(requestId);
      if (!outcome) throw new HttpError(404, `no pairing request ${requestId}`);
      return { requestId, ...outcome };
    },
    { auth: 'public' },
  );

  router.post(
    '/api/pair/cancel',
    async ({ state, body, hub }) => {
      const request = takeRequest(state, await requestIdFrom(body));
      state.pairOutcomes.set(request.id, { status: 'cancelled' });
      hub.broadcast('pair:cancelled', { id: request.id });
      return { ok: true };
    },
    { auth: 'public' },
  );
}
