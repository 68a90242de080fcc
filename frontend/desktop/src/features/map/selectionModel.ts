// What the open place or cluster is, and what it means for the markers, the list and the grid.
import type { Place } from '../../api/records';
import type { LatLon } from './geometry';
import { sameId, type MapCluster } from './model';
import type { PlaceRow } from './placeListModel';

export type Selection =
  | { kind: 'place'; placeId: string | number; name: string; coverFileId: number | null }
  | { kind: 'cluster'; cluster: MapCluster; coverFileId: number | null };

export const samePosition = (a: LatLon, b: LatLon) => a.lat === b.lat && a.lon === b.lon;

export function focusPoint(selection: Selection | null, clusters: readonly MapCluster[]): LatLon | null {
  if (!selection) return null;
  if (selection.kind === 'cluster') return { lat: selection.cluster.lat, lon: selection.cluster.lon };
  const byLabel = clusters.find((c) => c.label !== null && c.label === selection.name);
  if (byLabel) return { lat: byLabel.lat, lon: byLabel.lon };
  const byPlace = clusters.find((c) => sameId(c.placeId, selection.placeId));
  return byPlace ? { lat: byPlace.lat, lon: byPlace.lon } : null;
}

export function markerPressed(cluster: MapCluster, selection: Selection | null): boolean {
  if (!selection) return false;
  if (selection.kind === 'cluster') return samePosition(cluster, selection.cluster);
  if (cluster.label !== null) return cluster.label === selection.name;
  return sameId(cluster.placeId, selection.placeId);
}

/**
 * The selection after the places were loaded again: the same entry when it is
 * still there, else the one entry that can only be it; null closes it.
 */
export function keepSelection(selection: Selection | null, places: readonly Place[]): Selection | null | 'keep' {
  if (!selection || selection.kind !== 'place') return 'keep';
  if (places.some((p) => sameId(p.id, selection.placeId) && p.displayName === selection.name)) return 'keep';
  const withId = places.filter((p) => sameId(p.id, selection.placeId));
  const byCover = withId.filter((p) => p.coverFileId === selection.coverFileId);
  const pick = byCover.length === 1 ? byCover[0] : withId.length === 1 ? withId[0] : null;
  if (pick) return { kind: 'place', placeId: pick.id, name: pick.displayName, coverFileId: pick.coverFileId };
  return places.length === 0 ? 'keep' : null;
}

/** A place row is open when it is the selected place under the same name, or the selected cluster. */
export function rowPressed(row: PlaceRow, selection: Selection | null): boolean {
  if (!selection) return false;
  if (row.placeId !== null) return selection.kind === 'place' && sameId(selection.placeId, row.placeId) && selection.name === row.name;
  return selection.kind === 'cluster' && row.position !== null && samePosition(selection.cluster, row.position);
}

/** The place entry of a place selection: the same id under the same name. */
export function selectedPlaceOf(selection: Selection | null, places: readonly Place[]): Place | undefined {
  return selection?.kind === 'place' ? places.find((p) => sameId(p.id, selection.placeId) && p.displayName === selection.name) : undefined;
}

/** A labelled cluster's title as the clusters now name it; an unlabelled one is counted by `unnamed`. */
export function gridTitle(selection: Selection | null, place: Place | undefined, clusters: readonly MapCluster[], fileCount: number, unnamed: (count: number) => string): string {
  if (!selection) return '';
  if (selection.kind === 'place') return place?.displayTitle || selection.name;
  const label = selection.cluster.label;
  if (label !== null) return clusters.find((c) => c.label === label)?.displayTitle ?? label;
  return unnamed(selection.cluster.count || fileCount);
}

/** How many files of the selection are not loaded yet. */
export function filesLeft(selection: Selection | null, place: Place | undefined, loaded: number): number {
  if (!selection) return 0;
  const total = selection.kind === 'place' ? (place?.fileCount ?? 0) : selection.cluster.count;
  return total - loaded;
}
