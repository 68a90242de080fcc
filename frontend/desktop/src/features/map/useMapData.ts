// The places and clusters the map shows: stored names first, then looked-up ones.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../api/errorText';
import { useLatest } from '../../api/useRequest';
import type { Place } from '../../api/records';
import { loadLookedUp, loadStored, type MapData } from './api';
import type { MapCluster } from './model';

export function useMapData(language: string) {
  const { t } = useTranslation('map');
  const [places, setPlaces] = useState<Place[]>([]);
  const [clusters, setClusters] = useState<MapCluster[]>([]);
  const [geotaggedCount, setGeotaggedCount] = useState(0);
  const [loading, setLoading] = useState(true);
  const [labelsLoading, setLabelsLoading] = useState(true);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [reload, setReload] = useState(0);

  const loadFailed = t('loadError');
  // The page's own words first, then the reason: a failure never looks like an empty map,
  // and a Chinese window never shows the server's English words alone.
  const messageOf = useCallback((e: unknown) => t('loadFailed', { error: errorText(e) }), [t]);

  // A newer language or reload drops both stages of an older load.
  const load = useLatest('[map] load');
  useEffect(() => {
    const show = (d: MapData) => {
      setPlaces(d.places);
      setClusters(d.clusters);
    };
    setLabelsLoading(true);
    void load.run((signal) => loadStored(language, signal), {
      ok: (stored) => {
        setGeotaggedCount(stored.geotaggedCount);
        setLoadedOnce(true);
        if (stored.places.length > 0 || stored.clusters.some((c) => c.label !== null || c.displayTitle !== null)) {
          show(stored);
          setLabelsLoading(false);
        }
        setLoading(false);
        void load.follow((signal) => loadLookedUp(language, signal), {
          ok: (d) => {
            show(d);
            setLabelsLoading(false);
          },
          fail: (_text, e) => {
            console.error('[map] place labels failed', e);
            show(stored);
            setLabelsLoading(false);
            setError(messageOf(e));
          },
        });
      },
      fail: (_text, e) => {
        console.error('[map] load failed', e);
        setLabelsLoading(false);
        setError(messageOf(e));
        setLoading(false);
      },
    });
  }, [language, reload, messageOf, load]);

  const reloadNow = useCallback(() => setReload((r) => r + 1), []);
  const busy = loading || (labelsLoading && geotaggedCount > 0);

  return { places, setPlaces, clusters, setClusters, geotaggedCount, loading, busy, loadedOnce, error, setError, loadFailed, messageOf, reloadNow };
}

export type MapDataState = ReturnType<typeof useMapData>;
