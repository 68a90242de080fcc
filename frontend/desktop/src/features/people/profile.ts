// The photos of one person: their order, the page answers and the texts of the details column.
import { isPlainObject, toFace, toMediaFile, type MediaFile } from '../../api/records';

export type ProfileOrder = 'newest' | 'oldest';

export const PROFILE_PAGE_SIZE = 99;
export const EXPORT_PAGE_SIZE = 200;

const dated = (f: MediaFile) => typeof f.takenAt === 'number';

/** Dated photos first in both orders; then by date, confidence (higher first) and id. */
export function sortProfileFiles(files: readonly MediaFile[], order: ProfileOrder): MediaFile[] {
  const dir = order === 'newest' ? -1 : 1;
  return [...files].sort((a, b) => {
    const da = dated(a);
    const db = dated(b);
    if (da !== db) return da ? -1 : 1;
    const ta = da ? (a.takenAt as number) : (a.ingestedAt ?? 0);
    const tb = db ? (b.takenAt as number) : (b.ingestedAt ?? 0);
    if (ta !== tb) return (ta - tb) * dir;
    const ca = a.confidence ?? 0;
    const cb = b.confidence ?? 0;
    if (ca !== cb) return cb - ca;
    return (a.id - b.id) * dir;
  });
}

export interface FilesPage {
  files: MediaFile[];
  total: number;
}

/** A page of files; entries without a usable id are left out, and a missing total counts what came. */
export function toFilesPage(raw: unknown): FilesPage {
  const o = isPlainObject(raw) ? raw : {};
  const list = Array.isArray(o.files) ? o.files : [];
  const files = list.filter((f) => isPlainObject(f) && typeof f.id === 'number' && Number.isSafeInteger(f.id) && f.id >= 0).map(toMediaFile);
  const total = typeof o.total === 'number' && Number.isFinite(o.total) && o.total >= 0 ? Math.floor(o.total) : files.length;
  return { files, total };
}

export function toAssignedCount(raw: unknown): number {
  const n = isPlainObject(raw) ? raw.assignedCount : undefined;
  if (typeof n !== 'number' || !Number.isFinite(n) || n < 0) throw new Error('answer holds no assignedCount');
  return Math.floor(n);
}

export interface FacesOfFile {
  width: number;
  height: number;
  faces: { id: number | string; x: number; y: number; w: number; h: number }[];
}

export function toFacesOfFile(raw: unknown): FacesOfFile {
  const o = isPlainObject(raw) ? raw : {};
  const size = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
  const faces = (Array.isArray(o.faces) ? o.faces : [])
    .map(toFace)
    .filter((f) => (typeof f.id === 'number' && Number.isFinite(f.id)) || (typeof f.id === 'string' && f.id !== ''))
    .map((f) => ({ id: f.id, ...f.bbox }));
  return { width: size(o.width), height: size(o.height), faces };
}

// ---- Details ------------------------------------------------------------------------

export interface FileDetails {
  file: Record<string, unknown>;
  syncAttributions: { deviceId: unknown; attributedAt: unknown }[];
  sourceAssets: Record<string, unknown>[];
  metadataReadStatus: string;
  metadataError: string;
  embeddedMetadata: Record<string, unknown>;
}

export function toFileDetails(raw: unknown): FileDetails {
  const o = isPlainObject(raw) ? raw : {};
  return {
    file: isPlainObject(o.file) ? o.file : {},
    syncAttributions: (Array.isArray(o.syncAttributions) ? o.syncAttributions : []).filter(isPlainObject).map((a) => ({ deviceId: a.deviceId, attributedAt: a.attributedAt })),
    sourceAssets: (Array.isArray(o.sourceAssets) ? o.sourceAssets : []).filter(isPlainObject),
    metadataReadStatus: typeof o.metadataReadStatus === 'string' ? o.metadataReadStatus : 'available',
    metadataError: typeof o.metadataError === 'string' ? o.metadataError : '',
    embeddedMetadata: isPlainObject(o.embeddedMetadata) ? o.embeddedMetadata : {},
  };
}

const DASH = '—';

/** Epoch seconds (or milliseconds) as date and time in the interface language. */
export function formatMetadataDate(value: unknown, locale: string, milliseconds = false): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DASH;
  const d = new Date(milliseconds ? value : value * 1000);
  if (Number.isNaN(d.getTime())) return DASH;
  return d.toLocaleString(locale);
}

export function formatMetadataValue(value: unknown): string {
  if (value === null || value === undefined || value === '') return DASH;
  if (typeof value === 'object') {
    try {
      return JSON.stringify(value);
    } catch (e) {
      console.warn('[PeoplePage] could not format embedded metadata value:', e);
      return String(value);
    }
  }
  return String(value);
}

export function formatFileSize(bytes: unknown): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes)) return DASH;
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}
