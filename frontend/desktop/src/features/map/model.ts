// Server answers of the places map and the pure rules built on them.
import { isPlainObject, toMediaFile, toPlace, type MediaFile, type Place } from '../../api/records';
import { formatCoordinates, type LatLon } from './geometry';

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

// ---- Place rows and their groups ---------------------------------------------

export interface PlaceRow {
  key: string;
  name: string;
  title: string;
  localName: string | null;
  count: number;
  earliestTakenAt: number | null;
  latestTakenAt: number | null;
  id: string | number | null;
  city: string | null;
  region: string | null;
  localRegion: string | null;
  countryCode: string | null;
  coverFileId: number | null;
  placeId: string | number | null;
  position: LatLon | null;
  cluster: MapCluster | null;
}

export function placeRows(places: readonly Place[], clusters: readonly MapCluster[]): PlaceRow[] {
  const rows: PlaceRow[] = places.map((p, i) => ({
    key: `p:${String(p.id)}:${p.displayName}:${i}`,
    name: p.displayName,
    title: p.displayTitle || p.displayName,
    localName: p.localName,
    count: p.fileCount,
    earliestTakenAt: p.earliestTakenAt,
    latestTakenAt: p.latestTakenAt,
    id: p.id,
    city: p.city,
    region: p.region,
    localRegion: p.localRegion,
    countryCode: p.countryCode,
    coverFileId: p.coverFileId,
    placeId: p.id,
    position: null,
    cluster: null,
  }));
  for (const c of clusters) {
    if (c.placeId !== null && places.some((p) => sameId(p.id, c.placeId))) continue;
    const coords = formatCoordinates(c.lat, c.lon);
    rows.push({
      key: `c:${c.lat},${c.lon}`,
      name: c.label ?? coords,
      title: c.displayTitle ?? c.label ?? coords,
      localName: c.label !== null ? c.localName : null,
      count: c.count,
      earliestTakenAt: null,
      latestTakenAt: null,
      id: null,
      city: c.city,
      region: c.region,
      localRegion: c.localRegion,
      countryCode: c.countryCode,
      coverFileId: c.coverFileId,
      placeId: null,
      position: { lat: c.lat, lon: c.lon },
      cluster: c,
    });
  }
  return rows;
}

export type PlaceSort = 'count' | 'country' | 'region' | 'city';
export const PLACE_SORTS: readonly PlaceSort[] = ['count', 'country', 'region', 'city'];

export interface PlaceGroup {
  heading: string | null;
  rows: PlaceRow[];
}

const english = new Intl.Collator('en');
const hasPlaceName = (r: PlaceRow) => r.city !== null || r.region !== null || r.countryCode !== null;
const idText = (r: PlaceRow) => (r.id === null ? '' : String(r.id));

export function comparePlaces(a: PlaceRow, b: PlaceRow): number {
  return (
    english.compare(a.city ?? a.name, b.city ?? b.name) ||
    english.compare(a.region ?? '', b.region ?? '') ||
    english.compare(a.countryCode ?? '', b.countryCode ?? '') ||
    english.compare(idText(a), idText(b))
  );
}

export type RegionNamer = (code: string) => string;

export function regionNamer(language: string): RegionNamer {
  let names: Intl.DisplayNames | null = null;
  try {
    names = new Intl.DisplayNames([language], { type: 'region' });
  } catch (e) {
    console.warn('[map] country name failed', e);
  }
  return (code) => {
    if (!names) return code;
    try {
      return names.of(code.toUpperCase()) ?? code;
    } catch (e) {
      console.warn('[map] country name failed', e);
      return code;
    }
  };
}

export function groupPlaces(rows: readonly PlaceRow[], sort: PlaceSort, language: string, noCity: string, countryName: RegionNamer = regionNamer(language)): PlaceGroup[] {
  if (sort === 'count') {
    const sorted = [...rows].sort((a, b) => b.count - a.count || english.compare(a.city ?? a.name, b.city ?? b.name) || english.compare(idText(a), idText(b)));
    return [{ heading: null, rows: sorted }];
  }
  const named = rows.filter(hasPlaceName);
  const unnamed = rows.filter((r) => !hasPlaceName(r));
  if (sort === 'city') return [{ heading: null, rows: [...named.sort(comparePlaces), ...unnamed] }];

  let local: Intl.Collator;
  try {
    local = new Intl.Collator(language);
  } catch {
    local = english;
  }
  interface Bucket {
    country: string;
    region: string;
    heading: string;
    rows: PlaceRow[];
  }
  const buckets = new Map<string, Bucket>();
  for (const r of named) {
    const country = r.countryCode !== null ? countryName(r.countryCode) : noCity;
    const region = r.region ?? '';
    const regionLabel = r.localRegion ?? region;
    const key = sort === 'country' ? country : `${country}\u0000${region || regionLabel}`;
    let b = buckets.get(key);
    if (!b) {
      const heading = sort === 'region' && regionLabel !== '' && country !== noCity ? `${regionLabel}, ${country}` : country;
      b = { country, region: sort === 'region' ? region : '', heading, rows: [] };
      buckets.set(key, b);
    }
    b.rows.push(r);
  }
  const ordered = [...buckets.values()].sort(
    (a, b) => Number(a.country === noCity) - Number(b.country === noCity) || local.compare(a.country, b.country) || english.compare(a.region, b.region),
  );
  const groups: PlaceGroup[] = ordered.map((b) => ({
    heading: b.heading,
    rows: sort === 'country' ? b.rows.sort((x, y) => english.compare(x.region ?? '', y.region ?? '') || comparePlaces(x, y)) : b.rows.sort(comparePlaces),
  }));
  if (unnamed.length > 0) {
    const noCityGroup = groups.find((g) => g.heading === noCity);
    if (noCityGroup) noCityGroup.rows.push(...unnamed);
    else groups.push({ heading: noCity, rows: unnamed });
  }
  return groups;
}

/**
 * The name under a row's title in Chinese interfaces, or null. The server gives
 * the translated name as the row's local name; no request hands the page a
 * table of translated names of its own.
 */
export function secondaryName(row: Pick<PlaceRow, 'name' | 'localName'>, language: string): string | null {
  if (language !== 'zh-CN' && language !== 'zh-TW') return null;
  const name = row.localName;
  if (!name) return null;
  const comma = row.name.indexOf(',');
  const head = (comma === -1 ? row.name : row.name.slice(0, comma)).trim();
  return name === row.name || name === head ? null : name;
}

export function formatDateRange(earliest: number | null, latest: number | null, language: string): string | null {
  const fmt = (s: number) => {
    try {
      return new Intl.DateTimeFormat(language, { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' }).format(new Date(s * 1000));
    } catch {
      return new Date(s * 1000).toISOString().slice(0, 10);
    }
  };
  const dates = [earliest, latest].filter((s): s is number => s !== null && Number.isFinite(s)).map(fmt);
  if (dates.length === 0) return null;
  if (dates.length === 1 || dates[0] === dates[1]) return dates[0];
  return `${dates[0]} – ${dates[1]}`;
}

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

export const SORT_KEY = 'tovrin.places.listSort';
export const LIVE_CHOICE_KEY = 'tovrin.map.liveChoice';

export function readPlaceSort(): PlaceSort {
  try {
    const v = localStorage.getItem(SORT_KEY);
    return (PLACE_SORTS as readonly string[]).includes(v ?? '') ? (v as PlaceSort) : 'count';
  } catch (e) {
    console.warn('[map] place sort failed', e);
    return 'count';
  }
}

export function writePlaceSort(sort: PlaceSort): void {
  try {
    localStorage.setItem(SORT_KEY, sort);
  } catch (e) {
    console.warn('[map] place sort failed', e);
  }
}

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
