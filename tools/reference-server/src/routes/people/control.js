// Controls: play a face rebuild (each call is one progress event) and read what Re-Compute sent.
import { HttpError } from '../../http/respond.js';
import { model } from './model.js';

function setRebuild(state, hub, status) {
  model(state).rebuild = status;
  hub.broadcast('faces:rebuild-progress', status);
}

export function registerControl(router) {
  router.post('/__control/faces/rebuild', async ({ state, hub, body }) => {
    const status = await body();
    if (!status || typeof status.state !== 'string') throw new HttpError(400, 'state must be a text');
    setRebuild(state, hub, status);
    return { ok: true };
  });
  // Face models missing: detection and search answer 503 face_models_unavailable.
  router.post('/__control/faces/models', async ({ state, body }) => {
    const { available } = await body();
    if (typeof available !== 'boolean') throw new HttpError(400, 'available must be true or false');
    model(state).modelsMissing = !available;
    return { ok: true };
  });
  router.get('/__control/faces', ({ state }) => {
    const groups = model(state);
    const people = state.people.map((p) => ({ id: p.id, name: p.name, embeddings: p.embeddings?.length ?? 0, referenceCrop: Boolean(p.referenceCropBase64) }));
    return { lastEps: groups.lastEps, hidden: [...groups.hidden], rejected: [...groups.rejected], people };
  });
}
