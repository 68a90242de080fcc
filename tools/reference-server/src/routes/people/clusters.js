// Groups of unnamed faces the server proposes: suggestions, pairs that may be one person,
// regrouping, merging, hiding, and turning a group into a person.
import { HttpError } from '../../http/respond.js';
import {
  bodyId,
  clusterFaces,
  clusterOr404,
  distinctFiles,
  idParam,
  model,
  nameTaken,
  nameTakenAnswer,
  nextPersonId,
  pageParam,
  personName,
  profileRecord,
} from './model.js';

// How many suggestion reads answer "preparing" after a regrouping.
const PREPARING_READS = 2;

/** Live groups: grouped faces of no person, by cluster id. */
function clusters(state) {
  const out = new Map();
  for (const f of state.faces) {
    if (f.personId != null || f.clusterId == null) continue;
    if (!out.has(f.clusterId)) out.set(f.clusterId, []);
    out.get(f.clusterId).push(f);
  }
  return out;
}

function takePreparing(groups) {
  if (groups.preparingReads <= 0) return false;
  groups.preparingReads--;
  return true;
}

export function register(router) {
  router.get('/api/faces/clusters/suggestions', ({ state }) => {
    const groups = model(state);
    const preparing = takePreparing(groups);
    const suggestions = [...clusters(state)]
      .filter(([id]) => !groups.hidden.has(id))
      .map(([clusterId, faces]) => ({
        clusterId,
        fileCount: distinctFiles(faces).length,
        faceCount: faces.length,
        sampleFiles: faces.slice(0, 4).map((f) => ({ fileId: f.fileId, faceId: f.id })),
      }))
      .sort((a, b) => b.fileCount - a.fileCount || a.clusterId - b.clusterId);
    return { preparing, suggestions };
  });

  router.get('/api/faces/merge-suggestions', ({ state, query }) => {
    const groups = model(state);
    const limit = pageParam(query, 'limit', 10, 100);
    const live = clusters(state);
    const suggestions = groups.pairs
      .filter(({ a, b }) => live.has(a) && live.has(b) && !groups.hidden.has(a) && !groups.hidden.has(b) && !groups.rejected.has(`${a}:${b}`))
      .slice(0, limit)
      .map(({ a, b }) => ({
        clusterA: a,
        clusterB: b,
        samplesA: live.get(a).slice(0, 3).map((f) => ({ faceId: f.id })),
        samplesB: live.get(b).slice(0, 3).map((f) => ({ faceId: f.id })),
      }));
    return { preparing: groups.preparingReads > 0, suggestions };
  });

  router.get('/api/faces/clusters/hidden', ({ state }) => {
    const live = clusters(state);
    const hidden = [...model(state).hidden]
      .filter((id) => live.has(id))
      .map((clusterId) => ({ clusterId, faceCount: live.get(clusterId).length, coverFaceId: live.get(clusterId)[0].id }));
    return { hidden };
  });

  router.post('/api/faces/recluster', async ({ state, body }) => {
    const { eps } = (await body()) ?? {};
    if (typeof eps !== 'number' || !Number.isFinite(eps) || eps < 0.3 || eps > 2) throw new HttpError(400, 'eps must be a number from 0.3 to 2');
    const groups = model(state);
    groups.lastEps = eps;
    groups.preparingReads = PREPARING_READS;
    return { ok: true };
  });

  router.post('/api/faces/merge-clusters', async ({ state, body }) => {
    const b = (await body()) ?? {};
    const a = bodyId(b, 'clusterA');
    const into = bodyId(b, 'clusterB');
    const facesA = clusterFaces(state, a);
    const facesB = clusterFaces(state, into);
    if (a === into || facesA.length === 0 || facesB.length === 0) throw new HttpError(400, 'clusterA and clusterB must be two live groups');
    for (const f of facesB) f.clusterId = a;
    return { clusterId: a, newFaceCount: facesA.length + facesB.length };
  });

  router.post('/api/faces/reject-merge', async ({ state, body }) => {
    const b = (await body()) ?? {};
    model(state).rejected.add(`${bodyId(b, 'clusterA')}:${bodyId(b, 'clusterB')}`);
    return { ok: true };
  });

  router.post('/api/faces/clusters/:id/assign-to-profile', async ({ state, params, body }) => {
    const { faces } = clusterOr404(state, params.id);
    const profileId = bodyId(await body(), 'profileId');
    const person = state.people.find((p) => p.id === profileId);
    if (!person) throw new HttpError(404, `no profile ${profileId}`);
    for (const f of faces) {
      f.personId = person.id;
      f.clusterId = null;
    }
    person.thumbnailId ??= faces[0].fileId;
    return { profile: profileRecord(state, person) };
  });

  router.post('/api/faces/clusters/:id/create-profile', async ({ state, res, params, body }) => {
    const { faces } = clusterOr404(state, params.id);
    const name = personName(await body());
    if (nameTaken(state, name)) return nameTakenAnswer(res, name);
    const person = { id: nextPersonId(state), name, thumbnailId: faces[0].fileId };
    state.people.push(person);
    for (const f of faces) {
      f.personId = person.id;
      f.clusterId = null;
    }
    return { profile: profileRecord(state, person) };
  });

  router.post('/api/faces/clusters/:id/remove-face', async ({ state, params, body }) => {
    const { faces } = clusterOr404(state, params.id);
    const faceId = bodyId(await body(), 'faceId');
    const face = faces.find((f) => f.id === faceId);
    if (!face) throw new HttpError(404, `face ${faceId} is not in this group`);
    face.clusterId = null;
    return { ok: true };
  });

  router.delete('/api/faces/clusters/:id', ({ state, params }) => {
    const { faces } = clusterOr404(state, params.id);
    for (const f of faces) f.clusterId = null;
    return { ok: true };
  });

  router.post('/api/faces/clusters/:id/hide', ({ state, params }) => {
    model(state).hidden.add(clusterOr404(state, params.id).id);
    return { ok: true };
  });

  router.delete('/api/faces/clusters/:id/hide', ({ state, params }) => {
    model(state).hidden.delete(idParam(params.id, 'cluster id'));
    return { ok: true };
  });
}
