import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { clusterKey, outlinePath, projectInView, type LabelPlacement } from './geometry';
import type { MapCluster } from './model';
import { markerPressed, type Selection } from './selectionModel';
import type { LiveMapState } from './useLiveMap';
import { WorldOutline } from './worldOutline';

const LAND_PATHS = WorldOutline.map(outlinePath).filter((d) => d !== '');

interface MapSurfaceProps {
  map: LiveMapState;
  /** Null while the places load: no markers then. */
  clusters: MapCluster[] | null;
  selection: Selection | null;
  gridOpen: boolean;
  onMarker: (c: MapCluster) => void;
}

/** The drawn world or the live map, with a marker per cluster and the switch between them. */
export function MapSurface({ map, clusters, selection, gridOpen, onMarker }: MapSurfaceProps) {
  const { t } = useTranslation('map');
  const { live, streetsUnavailable, liveContainer, drawLand, grid, toggleLive } = map;
  return (
    <div
      data-testid="world-outline"
      aria-label={t('outline')}
      // A group, not an image: its markers and the street-map switch are controls.
      role="group"
      className={clsx('relative min-h-0 overflow-hidden', gridOpen ? 'h-1/2' : 'flex-1')}
      style={{ backgroundColor: live ? undefined : '#d5e3ef' }}
    >
      {live && <div ref={liveContainer} data-testid="live-map" className="absolute inset-0" />}
      {drawLand && (
        <svg data-testid="world-land" viewBox="0 0 360 180" preserveAspectRatio="none" className="absolute inset-0 h-full w-full" aria-hidden="true">
          {LAND_PATHS.map((d, i) => (
            <path key={i} d={d} fill="#e7d7b8" stroke="#8d7348" strokeWidth={0.4} />
          ))}
        </svg>
      )}
      {!live && (
        <svg data-testid="offline-grid" viewBox="0 0 100 100" preserveAspectRatio="none" className="pointer-events-none absolute inset-0 h-full w-full" aria-hidden="true">
          {grid.vertical.map((l) => (
            <line key={`v${l.value}`} data-testid="grid-line" x1={l.x} x2={l.x} y1={0} y2={100} stroke="#b7c6d4" strokeWidth={1} vectorEffect="non-scaling-stroke" />
          ))}
          {grid.horizontal.map((l) => (
            <line key={`h${l.value}`} data-testid="grid-line" x1={0} x2={100} y1={l.y} y2={l.y} stroke="#b7c6d4" strokeWidth={1} vectorEffect="non-scaling-stroke" />
          ))}
        </svg>
      )}
      <div className="pointer-events-none absolute inset-0 [&>*]:pointer-events-auto">
        {clusters?.map((c) => <Marker key={clusterKey(c)} cluster={c} map={map} selection={selection} unnamed={t('unnamedCluster')} onMarker={onMarker} />)}
      </div>
      <div className="absolute left-3 top-3 flex items-center gap-2">
        <button
          type="button"
          data-testid="live-map-switch"
          aria-pressed={live}
          onClick={() => void toggleLive()}
          className={clsx('rounded-full px-3 py-1 text-xs font-medium shadow', live ? 'bg-accent text-white' : 'bg-white text-gray-800')}
        >
          {live ? t('liveMap') : t('showStreets')}
        </button>
        {streetsUnavailable && (
          <span role="alert" className="rounded bg-white/90 px-2 py-0.5 text-xs text-status-red">
            {t('streetsUnavailable')}
          </span>
        )}
      </div>
    </div>
  );
}

interface MarkerProps {
  cluster: MapCluster;
  map: LiveMapState;
  selection: Selection | null;
  unnamed: string;
  onMarker: (c: MapCluster) => void;
}

/** On the live map a marker goes where the label layout put it; none until it has. */
function Marker({ cluster: c, map, selection, unnamed, onMarker }: MarkerProps) {
  const { live, layout, view, showNames } = map;
  let left: string;
  let top: string;
  let place: LabelPlacement | undefined;
  if (live) {
    place = layout.get(clusterKey(c));
    if (!place) return null;
    left = `${place.left}px`;
    top = `${place.top}px`;
  } else {
    const p = projectInView(view, c);
    left = `${p.left}%`;
    top = `${p.top}%`;
  }
  const name = c.label !== null && showNames ? (c.displayTitle ?? c.label) : null;
  const beside = place?.beside === true;
  return (
    <div className="absolute" style={{ left, top }}>
      <button
        type="button"
        data-testid="map-marker"
        aria-label={c.displayTitle ?? c.label ?? unnamed}
        aria-pressed={markerPressed(c, selection)}
        onClick={() => onMarker(c)}
        className={clsx(
          'flex h-8 min-w-8 -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded-full border-2 border-white bg-accent px-1.5 text-xs font-semibold text-white shadow',
          markerPressed(c, selection) && 'ring-2 ring-accent ring-offset-2',
        )}
      >
        {c.count}
      </button>
      {name !== null && (
        <span
          data-testid="marker-label"
          className="pointer-events-none absolute whitespace-nowrap rounded bg-white/85 px-1 text-[11px] text-gray-800 shadow-sm"
          style={beside ? { left: 18, top: -8 + (place?.shift ?? 0) } : { left: 0, top: 18, transform: 'translateX(-50%)' }}
        >
          {name}
        </span>
      )}
    </div>
  );
}
