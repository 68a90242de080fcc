// Named people: the list, one person's photos, renaming and the cover, removing a person,
// and moving single faces or files in and out of a person.
import { HttpError } from '../../http/respond.js';
import { mediaFileRecord } from '../../state.js';
import {
  MAX_PAGE,
  bodyId,
  distinctFiles,
  isEmbedding,
  model,
  nameTaken,
  nameTakenAnswer,
  nextPersonId,
  pageParam,
  personName,
  personOr404,
  profileRecord,
} from './model.js';

const MAX_REFERENCES = 50;
const MAX_CROP_CHARS = 4 << 20;

export function register(router) {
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
}
