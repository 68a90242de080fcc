// The side list of places: one row per place or unlisted cluster, grouped and sorted as chosen.
import type { Place } from '../../api/records';
import { formatCoordinates, type LatLon } from './geometry';
import { sameId, type MapCluster } from './model';
import { joinList } from '../../i18n/punctuation';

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
      const heading = sort === 'region' && regionLabel !== '' && country !== noCity ? joinList(regionLabel, country) : country;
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

// ---- The stored grouping ------------------------------------------------------

export const SORT_KEY = 'tovrin.places.listSort';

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
