// Faces and people: named profiles, the groups of unnamed faces the server proposes,
// pairs of groups that may be one person, hidden groups, and the face rebuild status.
// Faces live in state.faces (personId for a named face, clusterId for a grouped one).
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { isMultipart, readMultipartFile } from '../http/multipart.js';
import { HttpError, sendJson } from '../http/respond.js';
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

const MAX_REFERENCES = 50;
const MAX_EMBEDDING = 4096;
const MAX_CROP_CHARS = 4 << 20;
const MAX_NAME = 200;
const EMBEDDING_SIZE = 16;
const SEARCH_MIN_SIMILARITY = 0.8;

const isEmbedding = (v) => Array.isArray(v) && v.length > 0 && v.length <= MAX_EMBEDDING && v.every((n) => typeof n === 'number' && Number.isFinite(n));

function personName(b) {
  if (typeof b.name !== 'string' || b.name.trim() === '' || b.name.length > MAX_NAME) throw new HttpError(400, `name must be a text of 1 to ${MAX_NAME} characters`);
  return b.name.trim();
}

const nameTaken = (state, name) => state.people.some((p) => p.name.trim().toLowerCase() === name.toLowerCase());

function nameTakenAnswer(res, name) {
  sendJson(res, 409, { error: 'name_taken', message: `${name} already exists.` });
}

const nextPersonId = (state) => Math.max(0, ...state.people.map((p) => p.id)) + 1;

function requireModels(state) {
  if (model(state).modelsMissing) throw new HttpError(503, 'face_models_unavailable');
}

// A fixed pseudo-random vector per seed.
function seeded(seed) {
  let x = (seed * 2654435761) >>> 0;
  const v = [];
  for (let i = 0; i < EMBEDDING_SIZE; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    v.push((x / 2 ** 32) * 2 - 1);
  }
  return v;
}

/** Faces that look alike in the sample lie close together: a shared vector plus a little of the face's own. */
function embeddingOf(state, face) {
  const groups = model(state);
  groups.embeddings ??= new Map();
  if (!groups.embeddings.has(face.id)) {
    const base = seeded(face.lookalike ?? 5000 + face.id);
    const own = seeded(9000 + face.id);
    groups.embeddings.set(face.id, base.map((b, i) => Math.round((b + 0.1 * own[i]) * 10000) / 10000));
  }
  return groups.embeddings.get(face.id);
}

function cosine(a, b) {
  let dot = 0;
  let na = 0;
  let nb = 0;
  for (let i = 0; i < a.length; i++) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  return na > 0 && nb > 0 ? dot / Math.sqrt(na * nb) : 0;
}

function libraryFileWithBytes(state, data) {
  const groups = model(state);
  groups.fileHashes ??= new Map();
  const wanted = createHash('sha256').update(data).digest('hex');
  for (const file of state.files) {
    if (!file.mimeType?.startsWith('image/')) continue;
    if (!groups.fileHashes.has(file.id)) {
      let hash = null;
      try {
        hash = createHash('sha256').update(readFileSync(file.absolutePath)).digest('hex');
      } catch {
        // a file missing from the library folder matches nothing
      }
      groups.fileHashes.set(file.id, hash);
    }
    if (groups.fileHashes.get(file.id) === wanted) return file;
  }
  return null;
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
    const b = await body();
    const faceId = bodyId(b, 'faceId');
    if ('detachFromCluster' in b && typeof b.detachFromCluster !== 'boolean') throw new HttpError(400, 'detachFromCluster must be true or false');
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

  // A person from reference faces only; library faces join it by assign-face.
  router.post('/api/faces/profiles', async ({ state, res, body }) => {
    const b = await body();
    const name = personName(b);
    const embeddings = b.embeddings;
    if (!Array.isArray(embeddings) || embeddings.length === 0 || embeddings.length > MAX_REFERENCES || !embeddings.every(isEmbedding)) {
      throw new HttpError(400, `embeddings must be 1 to ${MAX_REFERENCES} lists of numbers`);
    }
    let thumbnailId = null;
    if ('thumbnailFileId' in b) {
      thumbnailId = bodyId(b, 'thumbnailFileId');
      if (!state.fileById(String(thumbnailId))) throw new HttpError(400, `no file ${thumbnailId}`);
    }
    if ('referenceCropBase64' in b && (typeof b.referenceCropBase64 !== 'string' || b.referenceCropBase64.length > MAX_CROP_CHARS)) {
      throw new HttpError(400, 'referenceCropBase64 must be a text');
    }
    if (nameTaken(state, name)) return nameTakenAnswer(res, name);
    const person = { id: nextPersonId(state), name, thumbnailId, embeddings, referenceCropBase64: b.referenceCropBase64 ?? null };
    state.people.push(person);
    return { profile: profileRecord(state, person) };
  });

  // Detection on an uploaded photo (multipart field "image") or on a library photo ({fileId, preferFaceId}).
  // An upload is recognised when it is byte for byte a library photo; any other photo shows no face.
  router.post('/api/faces/embed-reference', async ({ state, req, body }) => {
    let file = null;
    let groupId = null;
    if (isMultipart(req)) {
      const upload = await readMultipartFile(req, 'image');
      requireModels(state);
      file = libraryFileWithBytes(state, upload.data);
    } else {
      const b = await body();
      const fileId = bodyId(b, 'fileId');
      file = state.fileById(String(fileId));
      if (!file) throw new HttpError(404, `no file ${fileId}`);
      if ('preferFaceId' in b && b.preferFaceId !== null) {
        const preferred = state.faces.find((f) => f.id === bodyId(b, 'preferFaceId'));
        groupId = preferred?.personId == null ? (preferred?.clusterId ?? null) : null;
      }
      requireModels(state);
    }
    if (!file) return { count: 0, faces: [], width: null, height: null };
    const faces = state.faces.filter((f) => f.fileId === file.id);
    const half = (v) => Math.round(v / 2);
    return {
      count: faces.length,
      faces: faces.map((f, index) => ({
        index,
        cropBase64: readFileSync(f.cropAbsolutePath).toString('base64'),
        embedding: embeddingOf(state, f),
        matchesCluster: groupId !== null && f.personId == null && f.clusterId === groupId,
        bbox: { x: half(f.bbox.x), y: half(f.bbox.y), w: half(f.bbox.w), h: half(f.bbox.h) },
      })),
      width: file.width ? half(file.width) : null,
      height: file.height ? half(file.height) : null,
    };
  });

  router.post('/api/faces/search', async ({ state, body }) => {
    const b = await body();
    if (!isEmbedding(b.embedding)) throw new HttpError(400, 'embedding must be a list of numbers');
    const limit = b.limit === undefined ? 100 : b.limit;
    if (!Number.isSafeInteger(limit) || limit < 1 || limit > MAX_PAGE) throw new HttpError(400, `limit must be a whole number from 1 to ${MAX_PAGE}`);
    requireModels(state);
    const best = new Map();
    for (const f of state.faces) {
      const e = embeddingOf(state, f);
      if (e.length !== b.embedding.length) continue;
      const similarity = cosine(e, b.embedding);
      if (similarity >= SEARCH_MIN_SIMILARITY && similarity > (best.get(f.fileId) ?? -1)) best.set(f.fileId, similarity);
    }
    const results = [...best]
      .sort((x, y) => y[1] - x[1] || x[0] - y[0])
      .slice(0, limit)
      .map(([fileId, similarity]) => {
        const file = state.fileById(String(fileId));
        return { fileId, filename: file.filename, mimeType: file.mimeType, similarity: Math.round(similarity * 1000) / 1000 };
      });
    return { results };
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
