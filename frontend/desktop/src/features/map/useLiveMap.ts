// The map's frame: the drawn world or, when the user allows it, the live street map,
// and where each cluster's marker and label go on it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLatest } from '../../api/useRequest';
import { askBeforeOnline } from './askBeforeOnline';
import { focusView, gridLines, layoutClusterLabels, overviewView, type LabelPlacement } from './geometry';
import { createLiveMap, type LiveMapHandle } from './liveMap';
import { readLiveChoice, writeLiveChoice, type MapCluster } from './model';
import { focusPoint, type Selection } from './selectionModel';

interface LiveMapInput {
  clusters: MapCluster[];
  selection: Selection | null;
  loading: boolean;
  loadedOnce: boolean;
  gridOpen: boolean;
}

export function useLiveMap({ clusters, selection, loading, loadedOnce, gridOpen }: LiveMapInput) {
  const { t } = useTranslation('map');
  const [live, setLive] = useState(false);
  const [streetsUnavailable, setStreetsUnavailable] = useState(false);
  const [layout, setLayout] = useState<Map<string, LabelPlacement>>(new Map());
  const liveContainer = useRef<HTMLDivElement>(null);
  const liveHandle = useRef<LiveMapHandle | null>(null);
  const making = useLatest('[map] live map');

  const overview = useMemo(() => overviewView(clusters), [clusters]);
  const focus = useMemo(() => focusPoint(selection, clusters), [selection, clusters]);
  const view = useMemo(() => focusView(clusters, focus, !live), [clusters, focus, live]);
  const grid = useMemo(() => gridLines(view.bounds), [view]);
  const drawLand = !live && !focus && !overview.local;
  const boundsKey = overview.local ? JSON.stringify(overview.bounds) : 'world';
  const showNames = overview.local || (!live && focus !== null);

  const relayout = useCallback(() => {
    const h = liveHandle.current;
    if (!h) return;
    setLayout(layoutClusterLabels(clusters, (lon, lat) => h.project(lon, lat)));
  }, [clusters]);
  const relayoutRef = useRef(relayout);
  relayoutRef.current = relayout;
  const focusRef = useRef(focus);
  focusRef.current = focus;

  useEffect(() => {
    if (loadedOnce && readLiveChoice() === 'on') setLive(true);
  }, [loadedOnce]);

  useEffect(() => {
    const container = liveContainer.current;
    if (!live || loading || !container) return;
    const unsubs: (() => void)[] = [];
    const fail = (e: unknown) => {
      console.error('[map] streets failed', e);
      setStreetsUnavailable(true);
      setLive(false);
    };
    // Switching off, or new bounds, ends a making that has not finished; a map
    // made just as it ended is removed, never shown.
    void making.run(
      async (signal) => {
        const h = await createLiveMap(container, overview.local ? overview.bounds : null, signal);
        if (signal.aborted) h.remove();
        else signal.addEventListener('abort', () => h.remove(), { once: true });
        return h;
      },
      {
        ok: (h) => {
          liveHandle.current = h;
          const f = focusRef.current;
          if (f) h.focus(f.lon, f.lat);
          else h.fit();
          relayoutRef.current();
          unsubs.push(
            h.onMove(() => relayoutRef.current()),
            h.onResize(() => relayoutRef.current()),
            h.onFailure(fail),
          );
        },
        fail: (_text, e) => fail(e),
      },
    );
    return () => {
      making.cancel();
      for (const u of unsubs) u();
      liveHandle.current?.remove();
      liveHandle.current = null;
      setLayout(new Map());
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the map is made anew only when the overview's bounds change (boundsKey)
  }, [live, loading, boundsKey, making]);

  useEffect(() => {
    relayout();
  }, [relayout]);

  useEffect(() => {
    const h = liveHandle.current;
    if (!h) return;
    if (focus) h.focus(focus.lon, focus.lat);
    else h.fit();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the focus is a new object on each render; its place is what moves the map
  }, [focus?.lat, focus?.lon, gridOpen]);

  const toggleLive = async () => {
    if (live) {
      writeLiveChoice('off');
      setLive(false);
      setStreetsUnavailable(false);
      return;
    }
    if (readLiveChoice() === null && !(await askBeforeOnline(t, t('liveMapConfirm'), t('liveMapTitle'), 'live map'))) return;
    writeLiveChoice('on');
    setStreetsUnavailable(false);
    setLive(true);
  };

  return { live, streetsUnavailable, layout, liveContainer, view, grid, drawLand, showNames, toggleLive };
}

export type LiveMapState = ReturnType<typeof useLiveMap>;
