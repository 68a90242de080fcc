import { Loader2, MapPin } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { PlaceRow } from './placeListModel';
import { PlaceList } from './PlaceList';
import type { CityNamesState } from './useCityNames';
import type { MapDataState } from './useMapData';
import type { PlaceListState } from './usePlaceList';

interface MapSidebarProps {
  data: MapDataState;
  list: PlaceListState;
  names: CityNamesState;
  language: string;
  gridOpen: boolean;
  onClose: () => void;
  onOpen: (row: PlaceRow) => void;
}

/** The title, the page's notices and errors, and the place list or why there is none. */
export function MapSidebar({ data, list, names, language, gridOpen, onClose, onOpen }: MapSidebarProps) {
  const { t } = useTranslation('map');
  const { busy, loadedOnce, loading, geotaggedCount, error } = data;
  const { showNameNotice, downloading, downloadNames, progressLine, downloadError } = names;
  return (
    <aside className="flex w-72 shrink-0 flex-col gap-2 overflow-hidden border-r border-border p-4">
      <h1>
        <button
          type="button"
          className="text-left text-2xl font-semibold text-text-primary disabled:cursor-default"
          disabled={!gridOpen}
          onClick={(e) => {
            // The title disables itself: the focus goes to the place that was open, else the first.
            const rows = e.currentTarget.closest('aside')?.querySelectorAll<HTMLElement>('[data-place-row]');
            const back = [...(rows ?? [])].find((row) => row.getAttribute('aria-pressed') === 'true') ?? rows?.[0];
            back?.focus();
            onClose();
          }}
          data-testid="map-title"
        >
          {t('title')}
        </button>
      </h1>
      {!busy && loadedOnce && <p className="text-sm text-text-secondary">{t('subtitle', { count: geotaggedCount })}</p>}
      {showNameNotice && (
        <div className="rounded-md border border-border bg-surface px-3 py-2 text-sm text-text-secondary" data-testid="name-download-notice">
          <p>{t('nameDownloadMissing')}</p>
          <button type="button" className="mt-1 text-accent hover:text-accent-hover disabled:opacity-50" disabled={downloading} onClick={() => void downloadNames()}>
            {t('downloadNames')}
          </button>
        </div>
      )}
      {progressLine && (
        <div className="text-xs text-text-secondary">
          {progressLine.percent !== null && (
            <div data-testid="name-download-bar" data-percent={progressLine.percent} className="mb-1 h-1 w-full overflow-hidden rounded bg-surface-hover">
              <div className="h-full bg-accent" style={{ width: `${progressLine.percent}%` }} />
            </div>
          )}
          <p role="status">{progressLine.text}</p>
        </div>
      )}
      {downloadError && (
        <p role="alert" className="text-sm text-status-red">
          {downloadError}
        </p>
      )}
      {error && (
        <p role="alert" data-testid="map-error" className="text-sm text-status-red">
          {error}
        </p>
      )}
      {busy ? (
        <p role="status" className="flex items-center gap-2 text-sm text-text-secondary">
          <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
          {t('loading')}
        </p>
      ) : !loadedOnce ? null : !loading && geotaggedCount === 0 ? (
        <div data-testid="map-empty" className="mt-6 text-center text-sm text-text-secondary">
          <MapPin className="mx-auto mb-2 h-8 w-8 text-text-tertiary" aria-hidden="true" />
          <p className="font-medium text-text-primary">{t('empty.title')}</p>
          <p>{t('empty.description')}</p>
        </div>
      ) : (
        <PlaceList list={list} language={language} onOpen={onOpen} />
      )}
    </aside>
  );
}
