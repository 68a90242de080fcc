// The optional street map. The map library and its worker are our own built
// files; only the style and its tiles come from the street-map server, and
// only while the user has the live map on.
import type { Bounds, MapPosition } from './geometry';

export const STREET_STYLE_URL = 'https://tiles.openfreemap.org/styles/liberty';
const FATAL_MARKERS = ['Worker failed', 'worker script', '/styles/'];
const FIT_PADDING = { top: 56, right: 28, bottom: 40, left: 28 };
const FOCUS_ZOOM = 13;

export interface LiveMapHandle {
  remove(): void;
  project(lon: number, lat: number): MapPosition;
  onMove(fn: () => void): () => void;
  onResize(fn: () => void): () => void;
  fit(): void;
  focus(lon: number, lat: number): void;
  onFailure(fn: (error: Error) => void): () => void;
}

/** True for errors after which the map cannot show streets at all. */
export function isFatalMapError(error: unknown): boolean {
  const o = (typeof error === 'object' && error !== null ? error : {}) as { message?: unknown; url?: unknown };
  const message = typeof o.message === 'string' ? o.message : typeof error === 'string' ? error : '';
  const url = typeof o.url === 'string' ? o.url : '';
  const text = url ? `${message} ${url}` : message;
  return FATAL_MARKERS.some((m) => text.includes(m));
}

export function initialCamera(bounds: Bounds | null): { center: [number, number]; zoom: number } {
  const span = bounds ? Math.max(bounds.east - bounds.west, bounds.north - bounds.south, 0.05) : 360;
  const center: [number, number] = bounds ? [(bounds.west + bounds.east) / 2, (bounds.south + bounds.north) / 2] : [0, 20];
  return { center, zoom: Math.min(13, Math.max(1, Math.log2(360 / span) - 0.5)) };
}

type MapLibre = typeof import('maplibre-gl');

let library: Promise<MapLibre> | null = null;

function loadLibrary(): Promise<MapLibre> {
  if (!library) {
    library = Promise.all([import('maplibre-gl'), import('maplibre-gl/dist/maplibre-gl-worker.mjs?url'), import('maplibre-gl/dist/maplibre-gl.css')]).then(
      ([lib, worker]) => {
        lib.setWorkerUrl(worker.default);
        return lib;
      },
      (e: unknown) => {
        library = null;
        throw e;
      },
    );
  }
  return library;
}

const asError = (e: unknown, fallback: string) => (e instanceof Error ? e : new Error(typeof e === 'string' && e ? e : fallback));

const STREETS_FAILED = 'The street picture did not load.';

function abortError(): Error {
  return new DOMException('The live map was switched off.', 'AbortError');
}

/** Settles with `work`, or rejects as soon as `signal` aborts. */
function untilAborted<T>(work: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return work;
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener('abort', onAbort, { once: true });
    work.then(
      (v) => {
        signal.removeEventListener('abort', onAbort);
        resolve(v);
      },
      (e: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(e);
      },
    );
  });
}

/**
 * Makes the street map in `container`. An abort before the style has loaded
 * removes the half-made map (and its drawing context) and rejects, so a map
 * whose network never answers does not outlive the switch.
 */
export async function createLiveMap(container: HTMLElement, bounds: Bounds | null, signal?: AbortSignal): Promise<LiveMapHandle> {
  const lib = await untilAborted(loadLibrary(), signal);
  if (signal?.aborted) throw abortError();
  const camera = initialCamera(bounds);
  const map = new lib.Map({
    container,
    style: STREET_STYLE_URL,
    center: camera.center,
    zoom: camera.zoom,
    attributionControl: { compact: true },
    scrollZoom: true,
  });
  map.addControl(new lib.NavigationControl({ showCompass: false, showZoom: true }), 'top-right');

  const failures = new Set<(error: Error) => void>();
  let loaded = false;

  const fit = () => {
    if (!bounds) return;
    map.fitBounds(
      [
        [bounds.west, bounds.south],
        [bounds.east, bounds.north],
      ],
      { padding: FIT_PADDING, animate: false },
    );
  };

  try {
    await untilAborted(
      new Promise<void>((resolve, reject) => {
        map.on('error', (ev: { error?: unknown } | undefined) => {
          const error = ev?.error;
          console.warn('[map] streets failed', error ?? ev);
          // An event without an error object is judged by what it carries itself.
          if (!isFatalMapError(error ?? ev)) return;
          const err = asError(error, STREETS_FAILED);
          if (!loaded) {
            reject(err);
            return;
          }
          for (const fn of failures) fn(err);
        });
        map.once('load', () => {
          loaded = true;
          resolve();
        });
      }),
      signal,
    );
  } catch (e) {
    map.remove();
    throw e;
  }

  map.resize();
  fit();

  const subscribe = (event: 'move' | 'resize', fn: () => void) => {
    map.on(event, fn);
    return () => {
      map.off(event, fn);
    };
  };

  return {
    remove: () => map.remove(),
    project: (lon, lat) => {
      const p = map.project([lon, lat]);
      return { left: p.x, top: p.y };
    },
    onMove: (fn) => subscribe('move', fn),
    onResize: (fn) => subscribe('resize', fn),
    fit,
    focus: (lon, lat) => map.jumpTo({ center: [lon, lat], zoom: FOCUS_ZOOM }),
    onFailure: (fn) => {
      failures.add(fn);
      return () => {
        failures.delete(fn);
      };
    },
  };
}
