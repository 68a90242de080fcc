// Server answers of the places map and the pure rules built on them.
import { isPlainObject, toMediaFile, toPlace, type MediaFile, type Place } from '../../api/records';
import type { LatLon } from './geometry';

export interface MapCluster {
  lat: number;
  lon: number;
  count: number;
  label: string | null;
  displayTitle: string | null;
  localName: string | null;
  placeId: string | number | null;
  coverFileId: number | null;
  latestTakenAt: number | null;
  city: string | null;
  region: string | null;
  localRegion: string | null;
  countryCode: string | null;
}

const optText = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const optNum = (v: unknown) => (finite(v) ? v : null);
const fileIdOrNull = (v: unknown) => (finite(v) && Number.isSafeInteger(v) && v >= 0 ? v : null);

/** A cluster without a usable position is dropped: it could be drawn nowhere. */
export function toMapCluster(raw: unknown): MapCluster | null {
  if (!isPlainObject(raw)) return null;
  const { lat, lon } = raw;
  if (!finite(lat) || !finite(lon) || lat < -90 || lat > 90 || lon < -180 || lon > 180) return null;
  const placeId = typeof raw.placeId === 'number' || (typeof raw.placeId === 'string' && raw.placeId !== '') ? raw.placeId : null;
  return {
    lat,
    lon,
    count: finite(raw.count) && raw.count >= 0 ? Math.floor(raw.count) : 0,
    label: optText(raw.label),
    displayTitle: optText(raw.displayTitle),
    localName: optText(raw.localName),
    placeId,
    coverFileId: fileIdOrNull(raw.coverFileId),
    latestTakenAt: optNum(raw.latestTakenAt),
    city: optText(raw.city),
    region: optText(raw.region),
    localRegion: optText(raw.localRegion),
    countryCode: optText(raw.countryCode),
  };
}

export function toClusters(raw: unknown): MapCluster[] {
  const list = isPlainObject(raw) && Array.isArray(raw.clusters) ? raw.clusters : [];
  return list.map(toMapCluster).filter((c): c is MapCluster => c !== null);
}

/** Places with an id; an entry without one cannot be opened. */
export function toPlaces(raw: unknown): Place[] {
  const list = isPlainObject(raw) && Array.isArray(raw.places) ? raw.places : [];
  return list
    .filter(isPlainObject)
    .map(toPlace)
    .filter((p) => p.id !== '')
    .map((p) => ({ ...p, fileCount: Math.max(0, Math.floor(p.fileCount)), coverFileId: fileIdOrNull(p.coverFileId) }));
}

export function toGeotaggedCount(raw: unknown): number {
  const n = isPlainObject(raw) ? raw.geotaggedCount : undefined;
  return finite(n) && n > 0 ? Math.floor(n) : 0;
}

export interface MapFile extends MediaFile {
  thumbUrl: string | null;
}

export function toMapFile(raw: unknown): MapFile {
  const o = isPlainObject(raw) ? raw : {};
  return { ...toMediaFile(o), thumbUrl: optText(o.thumbUrl) };
}

/** The files of a list answer; records without a usable id are left out. */
export function toMapFiles(raw: unknown): MapFile[] {
  const list = isPlainObject(raw) && Array.isArray(raw.files) ? raw.files : [];
  return list.filter((f) => isPlainObject(f) && typeof f.id === 'number' && Number.isSafeInteger(f.id) && f.id >= 0).map(toMapFile);
}

export const sameId = (a: string | number | null | undefined, b: string | number | null | undefined) => a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b);

// ---- Photo lists -------------------------------------------------------------

export type FileOrder = 'newest' | 'oldest';
export const PAGE_SIZE = 200;
export const EXPORT_LIMIT = 100_000;

const fileDate = (f: MediaFile) => f.takenAt ?? f.ingestedAt ?? 0;

export interface MonthGroup {
  key: string;
  heading: string;
  files: MapFile[];
}

export function groupFilesByMonth(files: readonly MapFile[], order: FileOrder, language: string): MonthGroup[] {
  const dir = order === 'oldest' ? 1 : -1;
  const sorted = [...files].sort((a, b) => dir * (fileDate(a) - fileDate(b)) || dir * (a.id - b.id));
  const groups = new Map<string, MonthGroup>();
  let fmt: Intl.DateTimeFormat;
  try {
    fmt = new Intl.DateTimeFormat(language, { month: 'long', year: 'numeric', timeZone: 'UTC' });
  } catch {
    fmt = new Intl.DateTimeFormat('en', { month: 'long', year: 'numeric', timeZone: 'UTC' });
  }
  for (const f of sorted) {
    const d = new Date(fileDate(f) * 1000);
    const key = `${d.getUTCFullYear()}-${d.getUTCMonth()}`;
    let g = groups.get(key);
    if (!g) {
      g = { key, heading: fmt.format(d), files: [] };
      groups.set(key, g);
    }
    g.files.push(f);
  }
  return [...groups.values()];
}

/** What the fallback keeps: files at the cluster's position to five decimals, in the asked order. */
export function clusterFilesFromGeo(files: readonly MapFile[], at: LatLon, order: FileOrder): MapFile[] {
  const lat = at.lat.toFixed(5);
  const lon = at.lon.toFixed(5);
  const dir = order === 'oldest' ? 1 : -1;
  return files
    .filter((f) => f.lat !== undefined && f.lon !== undefined && f.lat.toFixed(5) === lat && f.lon.toFixed(5) === lon)
    .map((f) => ({ ...f, ingestedAt: f.ingestedAt ?? f.takenAt ?? 0, thumbUrl: `/api/thumbnail/${f.id}` }))
    .sort((a, b) => dir * (fileDate(a) - fileDate(b)) || dir * (a.id - b.id));
}

// ---- Stored choices ----------------------------------------------------------

export const LIVE_CHOICE_KEY = 'tovrin.map.liveChoice';

export type LiveChoice = 'on' | 'off' | null;

export function readLiveChoice(): LiveChoice {
  try {
    const v = localStorage.getItem(LIVE_CHOICE_KEY);
    return v === 'on' || v === 'off' ? v : null;
  } catch (e) {
    console.warn('[map] live map choice failed', e);
    return null;
  }
}

export function writeLiveChoice(choice: 'on' | 'off'): void {
  try {
    localStorage.setItem(LIVE_CHOICE_KEY, choice);
  } catch (e) {
    console.warn('[map] live map choice failed', e);
  }
}

// ---- City-name download --------------------------------------------------------

export interface DownloadProgress {
  phase: string;
  received: number;
  total: number | null;
  startedAt: number;
  samples: { at: number; received: number }[];
}

export interface DownloadFigures {
  phase: string;
  receivedMb: number;
  totalMb: number | null;
  percent: number | null;
  minutesLeft: number | null;
  speedMbps: number | null;
}

const MB = 1_000_000;

export function downloadFigures(p: DownloadProgress, now: number): DownloadFigures {
  const receivedMb = Math.floor(p.received / MB);
  const hasTotal = p.total !== null && p.total > 0;
  const totalMb = hasTotal ? Math.floor(p.total! / MB) : null;
  const percent = hasTotal ? (p.phase === 'reading' ? 100 : Math.min(100, Math.floor((p.received / p.total!) * 100))) : null;
  const base = { phase: p.phase, receivedMb, totalMb, percent, minutesLeft: null, speedMbps: null };
  if (p.phase === 'reading' || now - p.startedAt < 5_000 || p.samples.length === 0) return base;
  const old = p.samples.filter((s) => s.at <= now - 10_000);
  const ref = old.length > 0 ? old[old.length - 1] : p.samples[0];
  const seconds = (now - ref.at) / 1000;
  const bytes = p.received - ref.received;
  if (!(now > ref.at) || !(bytes > 0) || !(seconds > 0)) return base;
  const rate = bytes / seconds;
  if (hasTotal) {
    if (p.received < p.total!) return { ...base, minutesLeft: Math.max(1, Math.ceil((p.total! - p.received) / rate / 60)) };
    return base;
  }
  const mbps = rate / MB;
  return { ...base, speedMbps: mbps >= 10 ? Math.round(mbps) : Math.round(mbps * 10) / 10 };
}

/** A poll answer while a download runs; null for any other phase. */
export function toNameStatus(raw: unknown): { phase: 'reading' | 'receiving'; received: number; total: number | null } | null {
  if (!isPlainObject(raw) || (raw.phase !== 'reading' && raw.phase !== 'receiving')) return null;
  const received = finite(raw.received) && raw.received >= 0 ? raw.received : 0;
  const total = finite(raw.total) && raw.total > 0 ? raw.total : null;
  return { phase: raw.phase, received, total };
}
