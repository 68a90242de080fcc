// Faces as the detector sees them: the faces in one file, detection on a reference photo,
// search by a face's embedding, and the face rebuild's progress.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { isMultipart, readMultipartFile } from '../../http/multipart.js';
import { HttpError } from '../../http/respond.js';
import { MAX_PAGE, bodyId, isEmbedding, model } from './model.js';

const EMBEDDING_SIZE = 16;
const SEARCH_MIN_SIMILARITY = 0.8;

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

  router.get('/api/faces/by-file/:fileId', ({ state, params }) => {
    const file = state.fileById(params.fileId);
    if (!file) throw new HttpError(404, `no file ${params.fileId}`);
    const faces = state.faces
      .filter((f) => f.fileId === file.id)
      .map((f) => ({ id: f.id, fileId: f.fileId, bbox: f.bbox, personId: f.personId ?? null, clusterId: f.clusterId ?? null, confidence: f.confidence }));
    return { width: file.width ?? null, height: file.height ?? null, faces };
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
}
