// The places and clusters the map shows: stored names first, then looked-up ones.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../api/errorText';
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

  useEffect(() => {
    let current = true;
    const show = (d: MapData) => {
      setPlaces(d.places);
      setClusters(d.clusters);
    };
    setLabelsLoading(true);
    let stored: MapData | null = null;
    loadStored(language)
      .then(
        (d) => {
          if (!current) return false;
          setGeotaggedCount(d.geotaggedCount);
          setLoadedOnce(true);
          stored = d;
          if (d.places.length > 0 || d.clusters.some((c) => c.label !== null || c.displayTitle !== null)) {
            show(d);
            setLabelsLoading(false);
          }
          setLoading(false);
          return true;
        },
        (e: unknown) => {
          if (!current) return false;
          console.error('[map] load failed', e);
          setLabelsLoading(false);
          setError(messageOf(e));
          setLoading(false);
          return false;
        },
      )
      .then(async (ok) => {
        if (!ok) return;
        try {
          const d = await loadLookedUp(language);
          if (!current) return;
          show(d);
          setLabelsLoading(false);
        } catch (e) {
          if (!current) return;
          console.error('[map] place labels failed', e);
          if (stored) {
            try {
              show(stored);
            } catch (e2) {
              console.error('[map] stored places failed', e2);
            }
          }
          setLabelsLoading(false);
          setError(messageOf(e));
        }
      });
    return () => {
      current = false;
    };
  }, [language, reload, messageOf]);

  const reloadNow = useCallback(() => setReload((r) => r + 1), []);
  const busy = loading || (labelsLoading && geotaggedCount > 0);

  return { places, setPlaces, clusters, setClusters, geotaggedCount, loading, busy, loadedOnce, error, setError, loadFailed, messageOf, reloadNow };
}

export type MapDataState = ReturnType<typeof useMapData>;
