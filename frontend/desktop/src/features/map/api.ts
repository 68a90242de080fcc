// Requests of the places map.
import { requestJson, requestOk } from '../../api/request';
import type { Place } from '../../api/records';
import { isPlainObject } from '../../api/records';
import { clusterFilesFromGeo, EXPORT_LIMIT, PAGE_SIZE, toClusters, toGeotaggedCount, toMapFiles, toPlaces, type FileOrder, type MapCluster, type MapFile } from './model';
import type { Selection } from './selectionModel';

export const CLUSTER_QUERY = '?west=-180&south=-90&east=180&north=90&zoom=2';

export interface MapData {
  places: Place[];
  clusters: MapCluster[];
}

export async function loadStored(language: string, signal?: AbortSignal): Promise<MapData & { geotaggedCount: number }> {
  const lang = encodeURIComponent(language);
  const [places, summary, clusters] = await Promise.all([
    requestJson(`/api/map/places?lang=${lang}&lookup=stored`, { signal }),
    requestJson('/api/map/summary', { signal }),
    requestJson(`/api/map/clusters${CLUSTER_QUERY}&lang=${lang}&lookup=stored`, { signal }),
  ]);
  return { places: toPlaces(places), clusters: toClusters(clusters), geotaggedCount: toGeotaggedCount(summary) };
}

export async function loadLookedUp(language: string, signal?: AbortSignal): Promise<MapData> {
  const lang = encodeURIComponent(language);
  const [places, clusters] = await Promise.all([
    requestJson(`/api/map/places?lang=${lang}`, { signal }),
    requestJson(`/api/map/clusters${CLUSTER_QUERY}&lang=${lang}`, { signal }),
  ]);
  return { places: toPlaces(places), clusters: toClusters(clusters) };
}

const orderParam = (order: FileOrder) => (order === 'oldest' ? '&order=oldest' : '');

async function geoFallback(cluster: MapCluster, offset: number, order: FileOrder, signal?: AbortSignal): Promise<MapFile[]> {
  const all: MapFile[] = [];
  let at = 0;
  for (;;) {
    const raw = await requestJson(`/api/geo-files?limit=${PAGE_SIZE}&offset=${at}`, { signal });
    const files = toMapFiles(raw);
    const total = isPlainObject(raw) && typeof raw.total === 'number' && Number.isFinite(raw.total) ? raw.total : 0;
    all.push(...files);
    at += files.length;
    if (files.length === 0 || at >= total) break;
  }
  return clusterFilesFromGeo(all, cluster, order).slice(offset, offset + PAGE_SIZE);
}

/** One page of the selection's photos; `signal` abandons it (a newer opening). */
export async function loadSelectionPage(selection: Selection, offset: number, order: FileOrder, language: string, signal?: AbortSignal): Promise<MapFile[]> {
  const lang = encodeURIComponent(language);
  const o = orderParam(order);
  if (selection.kind === 'place') {
    const id = encodeURIComponent(String(selection.placeId));
    return toMapFiles(await requestJson(`/api/map/places/${id}/files?limit=${PAGE_SIZE}&offset=${offset}&lang=${lang}&label=${encodeURIComponent(selection.name)}${o}`, { signal }));
  }
  const c = selection.cluster;
  if (c.label !== null) {
    return toMapFiles(await requestJson(`/api/map/city-files?label=${encodeURIComponent(c.label)}&lang=${lang}&limit=${PAGE_SIZE}&offset=${offset}${o}`, { signal }));
  }
  try {
    return toMapFiles(await requestJson(`/api/map/cluster-files?lat=${c.lat}&lon=${c.lon}&limit=${PAGE_SIZE}&offset=${offset}${o}`, { signal }));
  } catch (e) {
    if (!(e instanceof Error) || !e.message.startsWith('API error 404')) throw e;
    console.warn('[map] cluster file route missing');
    return geoFallback(c, offset, order, signal);
  }
}

/** Every photo of the selection for an export, up to the export limit. */
export async function loadSelectionForExport(selection: Selection, order: FileOrder, language: string, signal?: AbortSignal): Promise<MapFile[]> {
  const out: MapFile[] = [];
  for (;;) {
    const page = await loadSelectionPage(selection, out.length, order, language, signal);
    out.push(...page);
    if (page.length < PAGE_SIZE || out.length >= EXPORT_LIMIT) return out.slice(0, EXPORT_LIMIT);
  }
}

// The server answers these with no body that matters; only the status counts.
async function postJson(path: string, body: unknown): Promise<void> {
  await requestOk(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

export async function savePlaceCover(placeId: string | number, fileId: number): Promise<void> {
  await postJson(`/api/map/places/${encodeURIComponent(String(placeId))}/cover`, { fileId });
}

export async function saveCityCover(label: string, fileId: number): Promise<void> {
  await postJson('/api/map/city-cover', { label, fileId });
}
