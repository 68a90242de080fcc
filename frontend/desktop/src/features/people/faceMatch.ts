// Faces found by the server's detector in one photo, and the small rules the
// add-person, photo-view and face-search dialogs share to turn them into people.
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { isPlainObject } from '../../api/records';
import { toId, type ClusterId } from './model';

export interface FaceBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PhotoSize {
  width: number;
  height: number;
}

export interface DetectedFace {
  index: number;
  cropBase64: string;
  embedding: number[];
  matchesCluster: boolean;
  bbox: FaceBox | null;
}

export interface EmbedReferenceResult {
  count: number;
  faces: DetectedFace[];
  width: number | null;
  height: number | null;
}

export interface ReferenceFace {
  cropBase64: string;
  embedding: number[];
  matchesCluster: boolean;
}

export interface FaceSearchResult {
  fileId: number;
  filename: string;
  mimeType: string | null;
}

export const DEDUPE_THRESHOLD = 0.85;
export const MIN_OVERLAP = 0.3;
export const FACE_SEARCH_LIMIT = 100;
export const PASTED_IMAGE_NAME = 'pasted-image.png';

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const positive = (v: unknown): number | null => (finite(v) && v > 0 ? v : null);

// A crop goes into an image URL: only base64 text is taken.
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

export function toCropBase64(v: unknown): string {
  if (typeof v !== 'string') return '';
  const compact = v.replace(/\s+/g, '');
  return BASE64.test(compact) ? compact : '';
}

export function cropSrc(cropBase64: string): string | null {
  return cropBase64 ? `data:image/jpeg;base64,${cropBase64}` : null;
}

/** An embedding is a non-empty list of finite numbers, or nothing. */
export function toEmbedding(v: unknown): number[] | null {
  if (!Array.isArray(v) || v.length === 0 || !v.every(finite)) return null;
  return v as number[];
}

function toFaceBox(v: unknown): FaceBox | null {
  if (!isPlainObject(v)) return null;
  const { x, y, w, h } = v;
  if (!finite(x) || !finite(y) || !finite(w) || !finite(h) || w <= 0 || h <= 0) return null;
  return { x, y, w, h };
}

/** Faces without a usable embedding cannot name or find anyone: they are left out. */
export function toEmbedReferenceResult(raw: unknown): EmbedReferenceResult {
  if (!isPlainObject(raw)) throw new Error('face detection answer is not an object');
  const faces: DetectedFace[] = [];
  for (const [i, f] of (Array.isArray(raw.faces) ? raw.faces : []).entries()) {
    if (!isPlainObject(f)) continue;
    const embedding = toEmbedding(f.embedding);
    if (!embedding) continue;
    faces.push({
      index: Number.isSafeInteger(f.index) && (f.index as number) >= 0 ? (f.index as number) : i,
      cropBase64: toCropBase64(f.cropBase64),
      embedding,
      matchesCluster: f.matchesCluster === true,
      bbox: toFaceBox(f.bbox),
    });
  }
  const count = finite(raw.count) && raw.count >= 0 ? Math.floor(raw.count) : faces.length;
  return { count, faces, width: positive(raw.width), height: positive(raw.height) };
}

/** A face handed over by face search; anything else starts the dialog empty. */
export function toReferenceFace(v: unknown): ReferenceFace | null {
  if (!isPlainObject(v)) return null;
  const embedding = toEmbedding(v.embedding);
  if (!embedding) return null;
  return { cropBase64: toCropBase64(v.cropBase64), embedding, matchesCluster: v.matchesCluster === true };
}

export function referenceOf(face: DetectedFace): ReferenceFace {
  return { cropBase64: face.cropBase64, embedding: face.embedding, matchesCluster: face.matchesCluster };
}

export function toFaceSearchResults(raw: unknown): FaceSearchResult[] {
  if (!isPlainObject(raw) || !Array.isArray(raw.results)) throw new Error('face search answer holds no results');
  const seen = new Set<number>();
  const out: FaceSearchResult[] = [];
  for (const r of raw.results) {
    if (!isPlainObject(r)) continue;
    const fileId = r.fileId;
    if (typeof fileId !== 'number' || !Number.isSafeInteger(fileId) || fileId < 0 || seen.has(fileId)) continue;
    seen.add(fileId);
    out.push({ fileId, filename: typeof r.filename === 'string' ? r.filename : '', mimeType: typeof r.mimeType === 'string' ? r.mimeType : null });
  }
  return out;
}

function cosine(a: readonly number[], b: readonly number[]): number {
  let dot = 0;
  let na = 0;
  let nb = 0;
  for (let i = 0; i < a.length; i++) {
    dot += a[i]! * b[i]!;
    na += a[i]! * a[i]!;
    nb += b[i]! * b[i]!;
  }
  const norm = Math.sqrt(na) * Math.sqrt(nb);
  return norm > 0 ? dot / norm : 0;
}

/** Keeps each face unless an earlier kept face of the same embedding length is more similar than the threshold. */
export function dedupeFaceEmbeddings<T extends { embedding: readonly number[] }>(faces: readonly T[], threshold = DEDUPE_THRESHOLD): T[] {
  const kept: T[] = [];
  for (const face of faces) {
    const twin = kept.some((k) => k.embedding.length === face.embedding.length && cosine(k.embedding, face.embedding) > threshold);
    if (!twin) kept.push(face);
  }
  return kept;
}

function iou(a: FaceBox, b: FaceBox): number {
  const ix = Math.max(0, Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x));
  const iy = Math.max(0, Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y));
  const inter = ix * iy;
  const union = a.w * a.h + b.w * b.h - inter;
  return union > 0 ? inter / union : 0;
}

const scaled = (b: FaceBox, s: PhotoSize): FaceBox => ({ x: b.x / s.width, y: b.y / s.height, w: b.w / s.width, h: b.h / s.height });
const usableSize = (s: PhotoSize | null | undefined): s is PhotoSize => !!s && finite(s.width) && finite(s.height) && s.width > 0 && s.height > 0;

/**
 * The embedding of the detected face that overlaps a stored face box best. Both
 * boxes are compared in fractions of their own photo, since the detector may
 * have analysed the photo at another size.
 */
export function matchFaceByOverlap(
  chosen: FaceBox | null | undefined,
  storedSize: PhotoSize | null | undefined,
  detected: readonly DetectedFace[],
  detectedSize: PhotoSize | null | undefined,
): number[] | null {
  if (!chosen || !usableSize(storedSize) || !usableSize(detectedSize)) return null;
  const target = scaled(chosen, storedSize);
  let best = 0;
  let embedding: number[] | null = null;
  for (const face of detected) {
    if (!face.bbox || face.embedding.length === 0) continue;
    const value = iou(target, scaled(face.bbox, detectedSize));
    if (value > best) {
      best = value;
      embedding = face.embedding;
    }
  }
  return best >= MIN_OVERLAP ? embedding : null;
}

/** The server's own `message` from a failed request whose body is a JSON object. */
export function serverErrorMessage(error: unknown): string | null {
  if (!(error instanceof Error)) return null;
  const at = error.message.indexOf('{');
  if (at === -1) return null;
  try {
    const body: unknown = JSON.parse(error.message.slice(at));
    if (isPlainObject(body) && typeof body.message === 'string' && body.message.trim() !== '') return body.message;
  } catch {
    // not a JSON body: the caller's own text applies
  }
  return null;
}

export interface DetectionErrorTexts {
  modelsUnavailable: string;
  fallback: string;
}

/** What a failed detection tells the user: the server's message, missing models, or the caller's fallback. */
export function detectionErrorText(error: unknown, texts: DetectionErrorTexts): string {
  const own = serverErrorMessage(error);
  if (own) return own;
  const text = error instanceof Error ? error.message : String(error);
  if (text.includes('face_models_unavailable') || text.startsWith('API error 503')) return texts.modelsUnavailable;
  return texts.fallback;
}

export function isDuplicateName(name: string, profiles: readonly { name: string }[]): boolean {
  const wanted = name.trim().toLowerCase();
  return wanted !== '' && profiles.some((p) => p.name.trim().toLowerCase() === wanted);
}

const EMBED_PATH = '/api/faces/embed-reference';

/** An uploaded photo goes as multipart field `image`; the client adds no JSON type to it. */
export async function detectFacesInUpload(file: Blob, name: string, signal?: AbortSignal): Promise<EmbedReferenceResult> {
  const form = new FormData();
  form.append('image', file, name);
  return toEmbedReferenceResult(await requestJson(EMBED_PATH, { method: 'POST', body: form, timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS, signal }));
}

export async function detectFacesInLibraryFile(fileId: number, preferFaceId?: ClusterId, signal?: AbortSignal): Promise<EmbedReferenceResult> {
  const body: Record<string, unknown> = { fileId };
  if (preferFaceId !== undefined && toId(preferFaceId) !== null) body.preferFaceId = preferFaceId;
  return toEmbedReferenceResult(await requestJson(EMBED_PATH, { method: 'POST', body: JSON.stringify(body), timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS, signal }));
}

/** A pasted image keeps its name and type when it has them. */
export function pastedImageFile(file: File): File {
  return new File([file], file.name || PASTED_IMAGE_NAME, { type: file.type || 'image/png' });
}
