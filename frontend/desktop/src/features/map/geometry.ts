// Projection, view bounds, grid and label layout of the places map.
import i18n from '../../i18n';
import type { OutlineRing } from './worldOutline';

export interface Bounds {
  west: number;
  south: number;
  east: number;
  north: number;
}

export interface LatLon {
  lat: number;
  lon: number;
}

/** Position in percent of the map area. */
export interface MapPosition {
  left: number;
  top: number;
}

export interface MapView {
  bounds: Bounds;
  /** True when the view is a local area rather than the world. */
  local: boolean;
}

export const WORLD_BOUNDS: Bounds = { west: -180, south: -90, east: 180, north: 90 };
const WORLD_VIEW: MapView = { bounds: WORLD_BOUNDS, local: false };

export const LOCAL_SPREAD_LIMIT = 20;
const MIN_MARGIN = 0.03;
const FOCUS_SPAN = 0.08;

/** Where a point sits inside a view, in percent of the map area. */
export function projectInView(view: MapView, point: LatLon): MapPosition {
  const { west, south, east, north } = view.bounds;
  return {
    left: ((point.lon - west) / (east - west)) * 100,
    top: ((north - point.lat) / (north - south)) * 100,
  };
}

export function overviewView(clusters: readonly LatLon[]): MapView {
  if (clusters.length === 0) return WORLD_VIEW;
  let minLat = Infinity;
  let maxLat = -Infinity;
  let minLon = Infinity;
  let maxLon = -Infinity;
  for (const c of clusters) {
    minLat = Math.min(minLat, c.lat);
    maxLat = Math.max(maxLat, c.lat);
    minLon = Math.min(minLon, c.lon);
    maxLon = Math.max(maxLon, c.lon);
  }
  const latSpread = maxLat - minLat;
  const lonSpread = maxLon - minLon;
  if (!(latSpread < LOCAL_SPREAD_LIMIT && lonSpread < LOCAL_SPREAD_LIMIT)) return WORLD_VIEW;
  const latMargin = Math.max(0.45 * latSpread, MIN_MARGIN);
  const lonMargin = Math.max(0.45 * lonSpread, MIN_MARGIN);
  return {
    local: true,
    bounds: { south: minLat - latMargin, north: maxLat + latMargin, west: minLon - lonMargin, east: maxLon + lonMargin },
  };
}

/** The view around a focus point on the offline map; the overview without one. */
export function focusView(clusters: readonly LatLon[], focus: LatLon | null, offline: boolean): MapView {
  if (!focus || !offline) return overviewView(clusters);
  const lonSpan = FOCUS_SPAN / Math.max(Math.abs(Math.cos((focus.lat * Math.PI) / 180)), 0.2);
  return {
    local: true,
    bounds: {
      south: focus.lat - FOCUS_SPAN / 2,
      north: focus.lat + FOCUS_SPAN / 2,
      west: focus.lon - lonSpan / 2,
      east: focus.lon + lonSpan / 2,
    },
  };
}

export function gridStep(span: number): number {
  if (!(Number.isFinite(span) && span > 0)) return 1;
  const t = span / 4;
  const k = 10 ** Math.floor(Math.log10(t));
  const m = t / k;
  if (m >= 5) return 5 * k;
  if (m >= 2) return 2 * k;
  return k;
}

const MAX_GRID_LINES = 24;

function linesBetween(from: number, to: number): number[] {
  const step = gridStep(to - from);
  const out: number[] = [];
  for (let v = Math.ceil(from / step) * step; v < to - step * 1e-6 && out.length < MAX_GRID_LINES; v += step) out.push(v);
  return out;
}

export interface GridLines {
  /** x in percent of the width, with the longitude it stands for. */
  vertical: { value: number; x: number }[];
  horizontal: { value: number; y: number }[];
}

export function gridLines(bounds: Bounds): GridLines {
  const { west, south, east, north } = bounds;
  return {
    vertical: linesBetween(west, east).map((value) => ({ value, x: ((value - west) / (east - west)) * 100 })),
    horizontal: linesBetween(south, north).map((value) => ({ value, y: ((north - value) / (north - south)) * 100 })),
  };
}

/** One outline ring as an SVG path in a 360 by 180 drawing area; empty when nothing is left to draw. */
export function outlinePath(ring: OutlineRing): string {
  const pts: (readonly [number, number])[] = [];
  for (const p of ring) {
    if (p[1] <= -89.9) continue;
    const prev = pts[pts.length - 1];
    if (prev && prev[0] === p[0] && prev[1] === p[1]) continue;
    pts.push(p);
  }
  if (pts.length < 3) return '';
  const first = pts[0];
  const last = pts[pts.length - 1];
  // A ring cut at the ±180° meridian in the far south closes along the bottom edge.
  if (Math.abs(first[0] - last[0]) > 90 && first[1] < -60 && last[1] < -60) {
    pts.push([last[0], -90], [first[0], -90]);
  }
  const xy = (p: readonly [number, number]) => `${round3(p[0] + 180)} ${round3(90 - p[1])}`;
  return `M${xy(pts[0])}${pts
    .slice(1)
    .map((p) => `L${xy(p)}`)
    .join('')}Z`;
}

const round3 = (v: number) => Math.round(v * 1000) / 1000;

export interface LabelledPoint extends LatLon {
  count: number;
  label?: string | null;
}

export interface LabelPlacement {
  left: number;
  top: number;
  /** True when the label goes to the right of the marker instead of below it. */
  beside: boolean;
  shift: number;
}

export const LABEL_COLLISION_PX = 36;
export const LABEL_SHIFT_PX = 14;

export const clusterKey = (c: LatLon) => `${c.lat},${c.lon}`;

/** Pixel positions and label sides of the markers on the live map. */
export function layoutClusterLabels(clusters: readonly LabelledPoint[], project: (lon: number, lat: number) => MapPosition): Map<string, LabelPlacement> {
  const sorted = [...clusters].sort((a, b) => b.count - a.count || compareText(a.label ?? '', b.label ?? ''));
  const placed: MapPosition[] = [];
  const out = new Map<string, LabelPlacement>();
  let collided = 0;
  for (const c of sorted) {
    const pos = project(c.lon, c.lat);
    let collisions = 0;
    for (const p of placed) {
      if (Math.hypot(p.left - pos.left, p.top - pos.top) < LABEL_COLLISION_PX) collisions++;
    }
    out.set(clusterKey(c), {
      left: pos.left,
      top: pos.top,
      beside: collisions > 0,
      shift: collisions > 0 ? LABEL_SHIFT_PX * collided : 0,
    });
    if (collisions > 0) collided++;
    placed.push(pos);
  }
  return out;
}

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Written the window language's way: "48.8584° N, 2.2945° E", "北纬 48.8584°，东经 2.2945°". */
export function formatCoordinates(lat: number, lon: number): string {
  const ns = i18n.t(lat >= 0 ? 'map:coord.north' : 'map:coord.south', { value: Math.abs(lat).toFixed(4) });
  const ew = i18n.t(lon >= 0 ? 'map:coord.east' : 'map:coord.west', { value: Math.abs(lon).toFixed(4) });
  return i18n.t('map:coord.pair', { lat: ns, lon: ew });
}
