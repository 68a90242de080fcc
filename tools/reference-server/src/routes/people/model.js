// The faces area's state and the lookups and checks its route groups share.
// Faces live in state.faces (personId for a named face, clusterId for a grouped one).
import { HttpError, sendJson } from '../../http/respond.js';

export const MAX_PAGE = 500;
// Groups hidden and pairs offered when the server starts.
const INITIAL_HIDDEN = [104];
const INITIAL_MERGE_PAIRS = [[102, 103]];
const MAX_EMBEDDING = 4096;
const MAX_NAME = 200;

export function model(state) {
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

export function idParam(text, what) {
  const n = whole(text);
  if (!Number.isSafeInteger(n)) throw new HttpError(400, `${what} must be a whole number`);
  return n;
}

export function bodyId(body, name) {
  const v = body?.[name];
  if (!Number.isSafeInteger(v) || v < 0) throw new HttpError(400, `${name} must be a whole number`);
  return v;
}

export function pageParam(query, name, fallback, max) {
  const text = query.get(name);
  if (text === null || text === '') return fallback;
  if (!/^\d+$/.test(text)) throw new HttpError(400, `${name} must be a whole number`);
  return Math.min(Number(text), max);
}

export function personOr404(state, text) {
  const id = idParam(text, 'profile id');
  const person = state.people.find((p) => p.id === id);
  if (!person) throw new HttpError(404, `no profile ${id}`);
  return person;
}

export function clusterFaces(state, clusterId) {
  return state.faces.filter((f) => f.personId == null && f.clusterId === clusterId);
}

export function clusterOr404(state, text) {
  const id = idParam(text, 'cluster id');
  const faces = clusterFaces(state, id);
  if (faces.length === 0) throw new HttpError(404, `no cluster ${id}`);
  return { id, faces };
}

export const distinctFiles = (faces) => [...new Set(faces.map((f) => f.fileId))];

export function profileRecord(state, person) {
  const files = distinctFiles(state.faces.filter((f) => f.personId === person.id));
  if (person.thumbnailId !== null && !files.includes(person.thumbnailId)) person.thumbnailId = files[0] ?? null;
  return { id: person.id, name: person.name, thumbnailId: person.thumbnailId, assignedCount: files.length };
}

export const isEmbedding = (v) => Array.isArray(v) && v.length > 0 && v.length <= MAX_EMBEDDING && v.every((n) => typeof n === 'number' && Number.isFinite(n));

export function personName(b) {
  if (typeof b.name !== 'string' || b.name.trim() === '' || b.name.length > MAX_NAME) throw new HttpError(400, `name must be a text of 1 to ${MAX_NAME} characters`);
  return b.name.trim();
}

export const nameTaken = (state, name) => state.people.some((p) => p.name.trim().toLowerCase() === name.toLowerCase());

export function nameTakenAnswer(res, name) {
  sendJson(res, 409, { error: 'name_taken', message: `${name} already exists.` });
}

export const nextPersonId = (state) => Math.max(0, ...state.people.map((p) => p.id)) + 1;
