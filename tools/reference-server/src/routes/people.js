// Faces and people: named profiles, the groups of unnamed faces the server proposes,
// pairs of groups that may be one person, hidden groups, and the face rebuild status.
// Faces live in state.faces (personId for a named face, clusterId for a grouped one).
import { HttpError } from '../http/respond.js';
import { mediaFileRecord } from '../state.js';

const MAX_PAGE = 500;
// Groups hidden and pairs offered when the server starts.
const INITIAL_HIDDEN = [104];
const INITIAL_MERGE_PAIRS = [[102, 103]];
// How many suggestion reads answer "preparing" after a regrouping.
const PREPARING_READS = 2;

function model(state) {
  state.people ??= [];
  state.faceGroups ??= {
    hidden: new Set(INITIAL_HIDDEN),
    pairs: INITIAL_MERGE_PAIRS.map(([a, b]) => ({ a, b })),
    rejected: new Set(),
    preparingReads: 0,
    rebuild: { state: 'idle', done: 0, total: 0 },
    nextClusterId: Math.max(200, ...state.faces.map((f) => f.clusterId ?? 0)) + 1,
    lastEps: null,
  };
  return state.faceGroups;
}

const whole = (text) => (/^\d+$/.test(text) ? Number(text) : NaN);

function idParam(text, what) {
  const n = whole(text);
  if (!Number.isSafeInteger(n)) throw new HttpError(400, `${what} must be a whole number`);
  return n;
}

function bodyId(body, name) {
  const v = body?.[name];
  if (!Number.isSafeInteger(v) || v < 0) throw new HttpError(400, `${name} must be a whole number`);
  return v;
}

function pageParam(query, name, fallback, max) {
  const text = query.get(name);
  if (text === null || text === '') return fallback;
  if (!/^\d+$/.test(text)) throw new HttpError(400, `${name} must be a whole number`);
  return Math.min(Number(text), max);
}

function personOr404(state, text) {
  const id = idParam(text, 'profile id');
  const person = state.people.find((p) => p.id === id);
  if (!person) throw new HttpError(404, `no profile ${id}`);
  return person;
}

function clusterFaces(state, clusterId) {
  return state.faces.filter((f) => f.personId == null && f.clusterId === clusterId);
}

function clusterOr404(state, text) {
  const id = idParam(text, 'cluster id');
  const faces = clusterFaces(state, id);
  if (faces.length === 0) throw new HttpError(404, `no cluster ${id}`);
  return { id, faces };
}

const distinctFiles = (faces) => [...new Set(faces.map((f) => f.fileId))];

function profileRecord(state, person) {
  const files = distinctFiles(state.faces.filter((f) => f.personId === person.id));
  if (person.thumbnailId !== null && !files.includes(person.thumbnailId)) person.thumbnailId = files[0] ?? null;
  return { id: person.id, name: person.name, thumbnailId: person.thumbnailId, assignedCount: files.length };
}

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

function setRebuild(state, hub, status) {
  model(state).rebuild = status;
  hub.broadcast('faces:rebuild-progress', status);
}

export function register(router) {
  router.get('/api/faces/rebuild-status', ({ state }) => model(state).rebuild);

  router.get('/api/faces/profiles', ({ state, query }) => {
    // `exists=1` only asks whether any named person exists.
    if (query.get('exists') === '1') return { hasProfiles: state.people.length > 0 };
    return { profiles: state.people.map((p) => profileRecord(state, p)) };
  });

  router.get('/api/faces/profiles/:id', ({ state, params, query }) => {
    const person = personOr404(state, params.id);
    const limit = pageParam(query, 'limit', 100, MAX_PAGE);
    const offset = pageParam(query, 'offset', 0, Number.MAX_SAFE_INTEGER);
    const order = query.get('order') ?? 'newest';
    if (order !== 'newest' && order !== 'oldest') throw new HttpError(400, 'order must be newest or oldest');
    const faces = state.faces.filter((f) => f.personId === person.id);
    const files = distinctFiles(faces)
      .map((id) => state.fileById(String(id)))
      .filter(Boolean)
      .map((file) => ({ ...mediaFileRecord(file), confidence: Math.max(...faces.filter((f) => f.fileId === file.id).map((f) => f.confidence ?? 0)) }));
    const dir = order === 'oldest' ? 1 : -1;
    files.sort((a, b) => ((a.takenAt ?? a.ingestedAt) - (b.takenAt ?? b.ingestedAt)) * dir || (a.id - b.id) * dir);
    return { files: files.slice(offset, offset + limit), total: files.length };
  });

  router.patch('/api/faces/profiles/:id', async ({ state, params, body }) => {
    const person = personOr404(state, params.id);
    const patch = await body();
    if (!patch || typeof patch !== 'object' || Array.isArray(patch)) throw new HttpError(400, 'expected a JSON object');
    if ('name' in patch && (typeof patch.name !== 'string' || patch.name.trim() === '')) throw new HttpError(400, 'name must be a non-empty text');
    if ('thumbnailFileId' in patch) {
      const fileId = bodyId(patch, 'thumbnailFileId');
      if (!state.faces.some((f) => f.personId === person.id && f.fileId === fileId)) throw new HttpError(400, 'the cover must be a photo of this person');
      person.thumbnailId = fileId;
    }
    if ('name' in patch) person.name = patch.name.trim();
    return { profile: profileRecord(state, person) };
  });

  // The person's faces go back into one group of their own.
  router.delete('/api/faces/profiles/:id', ({ state, params }) => {
    const person = personOr404(state, params.id);
    const groups = model(state);
    const clusterId = groups.nextClusterId++;
    for (const f of state.faces) {
      if (f.personId !== person.id) continue;
      f.personId = null;
      f.clusterId = clusterId;
    }
    state.people = state.people.filter((p) => p !== person);
    return { ok: true };
  });

  router.post('/api/faces/profiles/:id/remove-file', async ({ state, params, body }) => {
    const person = personOr404(state, params.id);
    const fileId = bodyId(await body(), 'fileId');
    for (const f of state.faces) {
      if (f.personId === person.id && f.fileId === fileId) {
        f.personId = null;
        f.clusterId = null;
      }
    }
    return { assignedCount: profileRecord(state, person).assignedCount };
  });

  router.post('/api/faces/profiles/:id/assign-face', async ({ state, params, body }) => {
    const person = personOr404(state, params.id);
    const faceId = bodyId(await body(), 'faceId');
    const face = state.faces.find((f) => f.id === faceId);
    if (!face) throw new HttpError(404, `no face ${faceId}`);
    face.personId = person.id;
    face.clusterId = null;
    person.thumbnailId ??= face.fileId;
    return { assignedCount: profileRecord(state, person).assignedCount };
  });

  router.get('/api/faces/by-file/:fileId', ({ state, params }) => {
    const file = state.fileById(params.fileId);
    if (!file) throw new HttpError(404, `no file ${params.fileId}`);
    const faces = state.faces
      .filter((f) => f.fileId === file.id)
      .map((f) => ({ id: f.id, fileId: f.fileId, bbox: f.bbox, personId: f.personId ?? null, clusterId: f.clusterId ?? null, confidence: f.confidence }));
    return { width: file.width ?? null, height: file.height ?? null, faces };
  });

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

// Controls: play a face rebuild (each call is one progress event) and read what Re-Compute sent.
export function registerControl(router) {
  router.post('/__control/faces/rebuild', async ({ state, hub, body }) => {
    const status = await body();
    if (!status || typeof status.state !== 'string') throw new HttpError(400, 'state must be a text');
    setRebuild(state, hub, status);
    return { ok: true };
  });
  router.get('/__control/faces', ({ state }) => {
    const groups = model(state);
    return { lastEps: groups.lastEps, hidden: [...groups.hidden], rejected: [...groups.rejected] };
  });
}
