import clsx from 'clsx';
import { Check, Loader2, MapPin } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { errorWords } from '../../api/errorText';
import type { Place } from '../../api/records';
import { cityNamesReady, installCityNames } from '../../components/cityNames';
import { lazyView } from '../../components/lazyView';
import { createPoll, type Poll } from '../../components/usePolling';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { mediaKind } from '../../components/media';
import { blockWebContextMenu } from '../../layout/contextMenu';
import { MAP_RESET_EVENT } from '../../layout/Sidebar';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';
import type { MapFileSummary } from '../export/ExportDialogMount';
import { SelectionToolbar } from '../export/SelectionToolbar';
import { loadLookedUp, loadSelectionForExport, loadSelectionPage, loadStored, saveCityCover, savePlaceCover, type MapData } from './api';
import { clusterKey, focusView, gridLines, layoutClusterLabels, outlinePath, overviewView, projectInView, type LabelPlacement } from './geometry';
import { createLiveMap, type LiveMapHandle } from './liveMap';
import { MapFileViewer, PlaceBadge, PlaceThumbnail, summaryOf, tileRing } from './MapParts';
import {
  downloadFigures,
  focusPoint,
  formatDateRange,
  groupFilesByMonth,
  groupPlaces,
  keepSelection,
  markerPressed,
  PAGE_SIZE,
  PLACE_SORTS,
  placeRows,
  readLiveChoice,
  readPlaceSort,
  sameId,
  samePosition,
  secondaryName,
  toNameStatus,
  writeLiveChoice,
  writePlaceSort,
  type DownloadProgress,
  type FileOrder,
  type MapCluster,
  type MapFile,
  type PlaceRow,
  type PlaceSort,
  type Selection,
} from './model';
import { WorldOutline } from './worldOutline';

const NAME_POLL_MS = 1_000;

const LAND_PATHS = WorldOutline.map(outlinePath).filter((d) => d !== '');

// Loads on first use, in the chunk the export dialogs share.
const MapExportDialogMount = lazyView(() => import('../export/ExportDialogMount').then((m) => m.MapExportDialogMount), { name: 'MapExportDialogMount' });

export function MapPage() {
  const { t, i18n } = useTranslation('map');
  const { t: tp } = useTranslation('people');
  const language = i18n.resolvedLanguage ?? i18n.language;

  const [places, setPlaces] = useState<Place[]>([]);
  const [clusters, setClusters] = useState<MapCluster[]>([]);
  const [geotaggedCount, setGeotaggedCount] = useState(0);
  const [loading, setLoading] = useState(true);
  const [labelsLoading, setLabelsLoading] = useState(true);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [reload, setReload] = useState(0);

  const [selection, setSelection] = useState<Selection | null>(null);
  const [gridOpen, setGridOpen] = useState(false);
  // The selection's first page has arrived: only then is an empty list an answer.
  const [filesLoaded, setFilesLoaded] = useState(false);
  const [files, setFiles] = useState<MapFile[]>([]);
  const [hasMore, setHasMore] = useState(false);
  const [order, setOrder] = useState<FileOrder>('newest');
  const [selecting, setSelecting] = useState(false);
  const [picked, setPicked] = useState<ReadonlySet<number>>(new Set());
  const [coverMode, setCoverMode] = useState(false);
  const [coverBusy, setCoverBusy] = useState(false);
  const coverBusyRef = useRef(false);
  const [viewerIndex, setViewerIndex] = useState<number | null>(null);
  const [exportDialog, setExportDialog] = useState<{ ids: number[]; files: MapFileSummary[] } | null>(null);
  const [exportLoading, setExportLoading] = useState(false);
  const generation = useRef(0);
  // The generation whose next page is being loaded: one "Load more" at a time.
  const moreFor = useRef<number | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const nextGeneration = () => {
    generation.current++;
    moreFor.current = null;
    setLoadingMore(false);
  };

  const [live, setLive] = useState(false);
  const [streetsUnavailable, setStreetsUnavailable] = useState(false);
  const [layout, setLayout] = useState<Map<string, LabelPlacement>>(new Map());
  const liveContainer = useRef<HTMLDivElement>(null);
  const liveHandle = useRef<LiveMapHandle | null>(null);

  const [sort, setSort] = useState<PlaceSort>(readPlaceSort);
  const [sortOpen, setSortOpen] = useState(false);
  const listRef = useRef<HTMLDivElement>(null);

  const [namesInstalled, setNamesInstalled] = useState(false);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [downloadError, setDownloadError] = useState<string | null>(null);

  const loadFailed = t('loadError');
  // An error without text of its own (a network failure, or a server error with an
  // empty body) gets the page's text, so a failure never looks like an empty library.
  const messageOf = useCallback((e: unknown) => errorWords(e) || loadFailed, [loadFailed]);

  useEffect(() => {
    blockWebContextMenu();
  }, []);

  // ---- Loading ----------------------------------------------------------------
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

  // ---- Selection ----------------------------------------------------------------
  const resetModes = () => {
    setOrder('newest');
    setSelecting(false);
    setPicked(new Set());
    setExportDialog(null);
    setViewerIndex(null);
    setCoverMode(false);
  };

  const loadFirstPage = (sel: Selection, fileOrder: FileOrder) => {
    const mine = generation.current;
    setFilesLoaded(false);
    loadSelectionPage(sel, 0, fileOrder, language).then(
      (page) => {
        if (mine !== generation.current) return;
        setFilesLoaded(true);
        setFiles(page);
        setHasMore(page.length === PAGE_SIZE);
        setError(null);
      },
      (e: unknown) => {
        console.error('[map] files failed', e);
        if (mine !== generation.current) return;
        setFiles([]);
        setHasMore(false);
        setError(messageOf(e));
      },
    );
  };

  const openSelection = (sel: Selection) => {
    nextGeneration();
    resetModes();
    setSelection(sel);
    setFiles([]);
    setHasMore(false);
    setGridOpen(true);
    loadFirstPage(sel, 'newest');
  };

  const closeSelection = useCallback(() => {
    nextGeneration();
    setOrder('newest');
    setSelecting(false);
    setPicked(new Set());
    setExportDialog(null);
    setViewerIndex(null);
    setCoverMode(false);
    setGridOpen(false);
    setFiles([]);
    setHasMore(false);
    setSelection(null);
  }, []);

  useEffect(() => {
    const onReset = () => closeSelection();
    window.addEventListener(MAP_RESET_EVENT, onReset);
    return () => {
      window.removeEventListener(MAP_RESET_EVENT, onReset);
      generation.current++;
    };
  }, [closeSelection]);

  useEffect(() => {
    const next = keepSelection(selection, places);
    if (next === 'keep') return;
    if (next === null) closeSelection();
    else setSelection(next);
    // Only a new place list can make the selection stale.
  }, [places]);

  const openRow = (row: PlaceRow) => {
    if (row.placeId !== null) openSelection({ kind: 'place', placeId: row.placeId, name: row.name, coverFileId: row.coverFileId });
    else if (row.cluster) openSelection({ kind: 'cluster', cluster: row.cluster, coverFileId: row.coverFileId });
  };

  const openMarker = (c: MapCluster) => {
    if (c.placeId === null) {
      openSelection({ kind: 'cluster', cluster: c, coverFileId: c.coverFileId });
      return;
    }
    const withId = places.filter((p) => sameId(p.id, c.placeId));
    const name = c.label ?? withId[0]?.displayName ?? '';
    const entry = withId.find((p) => p.displayName === name);
    openSelection({ kind: 'place', placeId: c.placeId, name, coverFileId: entry?.coverFileId ?? null });
  };

  // ---- Map views ----------------------------------------------------------------
  const overview = useMemo(() => overviewView(clusters), [clusters]);
  const focus = useMemo(() => focusPoint(selection, clusters), [selection, clusters]);
  const view = useMemo(() => focusView(clusters, focus, !live), [clusters, focus, live]);
  const grid = useMemo(() => gridLines(view.bounds), [view]);
  const busy = loading || (labelsLoading && geotaggedCount > 0);
  const drawLand = !live && !focus && !overview.local;
  const boundsKey = overview.local ? JSON.stringify(overview.bounds) : 'world';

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
    if (!live || loading || !liveContainer.current) return;
    let cancelled = false;
    // Switching off, or new bounds, also ends a creation that has not finished.
    const stop = new AbortController();
    const unsubs: (() => void)[] = [];
    const fail = (e: unknown) => {
      console.error('[map] streets failed', e);
      setStreetsUnavailable(true);
      setLive(false);
    };
    createLiveMap(liveContainer.current, overview.local ? overview.bounds : null, stop.signal).then(
      (h) => {
        if (cancelled) {
          h.remove();
          return;
        }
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
      (e: unknown) => {
        if (!cancelled) fail(e);
      },
    );
    return () => {
      cancelled = true;
      stop.abort();
      for (const u of unsubs) u();
      liveHandle.current?.remove();
      liveHandle.current = null;
      setLayout(new Map());
    };
    // The map is made anew only when the overview's bounds change.
  }, [live, loading, boundsKey]);

  useEffect(() => {
    relayout();
  }, [relayout]);

  useEffect(() => {
    const h = liveHandle.current;
    if (!h) return;
    if (focus) h.focus(focus.lon, focus.lat);
    else h.fit();
  }, [focus?.lat, focus?.lon, gridOpen]);

  // Asks before the map reaches the internet; a dialog that cannot open is reported and counts as a no.
  const allowed = async (message: string, title: string, what: string) => {
    try {
      return await nativeConfirm(message, { title, okLabel: t('liveMapAllow'), cancelLabel: t('cancel') });
    } catch (e) {
      console.error(`[map] ${what} confirmation failed`, e);
      await nativeErrorMessage(e, loadFailed);
      return false;
    }
  };

  const toggleLive = async () => {
    if (live) {
      writeLiveChoice('off');
      setLive(false);
      setStreetsUnavailable(false);
      return;
    }
    if (readLiveChoice() === null && !(await allowed(t('liveMapConfirm'), t('liveMapTitle'), 'live map'))) return;
    writeLiveChoice('on');
    setStreetsUnavailable(false);
    setLive(true);
  };

  // ---- Place list -----------------------------------------------------------------
  useEffect(() => {
    let current = true;
    cityNamesReady(language).then(
      (ready) => current && setNamesInstalled(ready),
      (e: unknown) => console.warn('[map] stored city names failed', e),
    );
    return () => {
      current = false;
    };
  }, [language]);

  const rows = useMemo(() => placeRows(places, clusters), [places, clusters]);
  const groups = useMemo(() => groupPlaces(rows, sort, language, t('sort.noCity')), [rows, sort, language, t]);
  const secondary = (row: Pick<PlaceRow, 'name' | 'localName'>) => secondaryName(row, language);

  const chooseSort = (s: PlaceSort) => {
    setSort(s);
    setSortOpen(false);
    listRef.current?.scrollTo?.({ top: 0 });
    writePlaceSort(s);
  };

  const rowPressed = (row: PlaceRow) => {
    if (!selection) return false;
    if (row.placeId !== null) return selection.kind === 'place' && sameId(selection.placeId, row.placeId) && selection.name === row.name;
    return selection.kind === 'cluster' && row.position !== null && samePosition(selection.cluster, row.position);
  };

  // ---- City-name download -----------------------------------------------------------
  const chinese = language === 'zh-CN' || language === 'zh-TW';
  const namedRows = rows.filter((r) => !r.name.includes('°'));
  const showNameNotice = chinese && !namesInstalled && !busy && (namedRows.length === 0 || namedRows.some((r) => secondary(r) === null));

  const namePoll = useRef<Poll | null>(null);
  useEffect(() => () => namePoll.current?.stop(), []);

  const downloadNames = async () => {
    if (!(await allowed(t('nameDownloadConfirm'), t('nameDownloadTitle'), 'name'))) return;
    setDownloadError(null);
    setDownloading(true);
    setProgress({ phase: 'receiving', received: 0, total: null, startedAt: Date.now(), samples: [] });
    let seen = false;
    // Never two progress reads out, each ended before the next is due.
    const poll = createPoll(
      async (signal) => {
        const raw = await requestJson('/api/map/city-names', { signal });
        if (signal.aborted) return;
        const s = toNameStatus(raw);
        if (!s) {
          if (seen) setProgress(null);
          return;
        }
        seen = true;
        const now = Date.now();
        setProgress((p) => ({
          phase: s.phase,
          received: s.received,
          total: s.total ?? p?.total ?? null,
          startedAt: p?.startedAt ?? now,
          samples: [...(p?.samples ?? []), { at: now, received: s.received }],
        }));
      },
      { intervalMs: NAME_POLL_MS, immediate: false },
    );
    namePoll.current?.stop();
    namePoll.current = poll;
    poll.start();
    try {
      const res = await installCityNames();
      if (!res.ok) throw new Error(`API error ${res.status}`);
      setNamesInstalled(true);
      setReload((r) => r + 1);
    } catch (e) {
      console.error('[map] name download failed', e);
      setDownloadError(t('nameDownloadError'));
    } finally {
      poll.stop();
      if (namePoll.current === poll) namePoll.current = null;
      setProgress(null);
      setDownloading(false);
    }
  };

  const progressLine = (() => {
    if (!progress) return null;
    const f = downloadFigures(progress, Date.now());
    let text: string;
    if (f.phase === 'reading') text = t('nameDownloadReading');
    else if (f.minutesLeft !== null) text = t('nameDownloadProgressEta', { received: f.receivedMb, total: f.totalMb, percent: f.percent, minutes: f.minutesLeft });
    else if (f.percent !== null) text = t('nameDownloadProgressOf', { received: f.receivedMb, total: f.totalMb, percent: f.percent });
    else if (f.speedMbps !== null) text = t('nameDownloadProgressSpeed', { received: f.receivedMb, speed: f.speedMbps });
    else text = t('nameDownloadProgress', { mb: f.receivedMb });
    return { text, percent: f.percent };
  })();

  // ---- Photo grid --------------------------------------------------------------------
  const monthGroups = useMemo(() => groupFilesByMonth(files, order, language), [files, order, language]);
  const ordered = useMemo(() => monthGroups.flatMap((g) => g.files), [monthGroups]);

  const selectedPlace = selection?.kind === 'place' ? places.find((p) => sameId(p.id, selection.placeId) && p.displayName === selection.name) : undefined;
  const namedCluster = selection?.kind === 'cluster' && selection.cluster.label !== null ? selection.cluster : null;
  const coverable = selection?.kind === 'place' || namedCluster !== null;

  const gridTitle = (() => {
    if (!selection) return '';
    if (selection.kind === 'place') return selectedPlace?.displayTitle || selection.name;
    if (namedCluster) return clusters.find((c) => c.label === namedCluster.label)?.displayTitle ?? namedCluster.label ?? '';
    return t('geotaggedCluster', { count: selection.cluster.count || files.length });
  })();

  const changeOrder = (next: FileOrder) => {
    if (!selection) return;
    setOrder(next);
    setViewerIndex(null);
    nextGeneration();
    loadFirstPage(selection, next);
  };

  const loadMore = () => {
    if (!selection || moreFor.current === generation.current) return;
    const mine = generation.current;
    moreFor.current = mine;
    setLoadingMore(true);
    loadSelectionPage(selection, files.length, order, language)
      .then(
        (page) => {
          if (mine !== generation.current) return;
          setFiles((f) => [...f, ...page]);
          setHasMore(page.length === PAGE_SIZE);
        },
        (e: unknown) => {
          console.error('[map] more files failed', e);
          if (mine === generation.current) setError(messageOf(e));
        },
      )
      .finally(() => {
        if (moreFor.current !== mine) return;
        moreFor.current = null;
        setLoadingMore(false);
      });
  };

  const remaining = (() => {
    if (!selection) return 0;
    const total = selection.kind === 'place' ? (selectedPlace?.fileCount ?? 0) : selection.cluster.count;
    return total - files.length;
  })();

  const makeCover = async (fileId: number) => {
    if (!selection || coverBusyRef.current) return;
    if (fileId === selection.coverFileId) {
      setCoverMode(false);
      return;
    }
    coverBusyRef.current = true;
    setCoverBusy(true);
    try {
      if (selection.kind === 'place') {
        await savePlaceCover(selection.placeId, fileId);
        setPlaces((list) =>
          list.map((p) => (sameId(p.id, selection.placeId) ? { ...p, coverFileId: p.displayName === selection.name ? fileId : null } : p)),
        );
      } else if (selection.cluster.label !== null) {
        const label = selection.cluster.label;
        await saveCityCover(label, fileId);
        setClusters((list) => list.map((c) => (c.label === label ? { ...c, coverFileId: fileId } : c)));
      } else {
        return;
      }
      setError(null);
      setSelection((s) => (s ? { ...s, coverFileId: fileId } : s));
      setCoverMode(false);
      setSelecting(false);
      setPicked(new Set());
    } catch (e) {
      console.error('[map] set cover failed', e);
      setError(messageOf(e));
    } finally {
      coverBusyRef.current = false;
      setCoverBusy(false);
    }
  };

  const setAsCover = () => {
    if (!selecting || picked.size !== 1) {
      setCoverMode(false);
      setSelecting(true);
      return;
    }
    void makeCover([...picked][0]);
  };

  const clickTile = (f: MapFile) => {
    if (coverMode) void makeCover(f.id);
    else if (selecting)
      setPicked((s) => {
        const next = new Set(s);
        if (next.has(f.id)) next.delete(f.id);
        else next.add(f.id);
        return next;
      });
    else setViewerIndex(ordered.indexOf(f));
  };

  const exportAll = async () => {
    if (!selection || exportLoading) return;
    const mine = generation.current;
    setExportLoading(true);
    try {
      const all = await loadSelectionForExport(selection, order, language);
      if (mine === generation.current) setExportDialog({ ids: all.map((f) => f.id), files: all.map(summaryOf) });
    } catch (e) {
      console.error('[map] location export failed', e);
      if (mine === generation.current) setError(messageOf(e));
    } finally {
      setExportLoading(false);
    }
  };

  const exportSelected = () => {
    const chosen = ordered.filter((f) => picked.has(f.id));
    setExportDialog({ ids: chosen.map((f) => f.id), files: chosen.map(summaryOf) });
  };

  // ---- Render --------------------------------------------------------------------------
  const markerLabel = (c: MapCluster) => c.displayTitle ?? c.label ?? t('unnamedCluster');
  const showNames = overview.local || (!live && focus !== null);

  const markers = busy
    ? null
    : clusters.map((c) => {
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
          <div key={clusterKey(c)} className="absolute" style={{ left, top }}>
            <button
              type="button"
              data-testid="map-marker"
              aria-label={markerLabel(c)}
              aria-pressed={markerPressed(c, selection)}
              onClick={() => openMarker(c)}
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
      });

  return (
    <div data-testid="map-page" className="flex h-full min-h-0 overflow-hidden" onContextMenu={(e) => e.preventDefault()}>
      <aside className="flex w-72 shrink-0 flex-col gap-2 overflow-hidden border-r border-border p-4">
        <h1>
          <button
            type="button"
            className="text-left text-2xl font-semibold text-text-primary disabled:cursor-default"
            disabled={!gridOpen}
            onClick={closeSelection}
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
          <>
            <div className="relative">
              <button
                type="button"
                aria-label={t('sort.label')}
                aria-haspopup="menu"
                aria-expanded={sortOpen}
                onClick={() => setSortOpen((o) => !o)}
                className="rounded-md border border-border px-2 py-1 text-xs text-text-secondary hover:bg-surface-hover"
              >
                {t('sort.label')}: {t(`sort.${sort}`)}
              </button>
              {sortOpen && (
                <div role="menu" className="absolute left-0 top-full z-20 mt-1 w-52 rounded-md border border-border bg-surface py-1 shadow-lg">
                  {PLACE_SORTS.map((s) => (
                    <button
                      key={s}
                      type="button"
                      role="menuitemcheckbox"
                      aria-checked={s === sort}
                      onClick={() => chooseSort(s)}
                      className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-surface-hover"
                    >
                      <Check className={clsx('h-4 w-4', s !== sort && 'invisible')} aria-hidden="true" />
                      {t(`sort.${s}`)}
                    </button>
                  ))}
                </div>
              )}
            </div>
            <div ref={listRef} data-testid="place-list" className="-mx-2 min-h-0 flex-1 overflow-y-auto">
              {groups.map((g, gi) => (
                <section key={g.heading ?? `g${gi}`} className="mb-2">
                  {g.heading !== null && <h2 className="px-2 pb-1 pt-2 text-xs font-semibold uppercase text-text-tertiary">{g.heading}</h2>}
                  {g.rows.map((row) => {
                    const second = row.localName !== null || row.placeId !== null || row.city !== null || row.region !== null || row.countryCode !== null ? secondary(row) : null;
                    const range = row.placeId !== null ? formatDateRange(row.earliestTakenAt, row.latestTakenAt, language) : null;
                    return (
                      <button
                        key={row.key}
                        type="button"
                        data-place-row="true"
                        aria-pressed={rowPressed(row)}
                        onClick={() => openRow(row)}
                        className={clsx('flex w-full items-center gap-3 rounded-md px-2 py-1.5 text-left hover:bg-surface-hover', rowPressed(row) && 'bg-surface-hover')}
                      >
                        <PlaceBadge coverFileId={row.coverFileId} />
                        <span className="min-w-0 flex-1">
                          <span className="block truncate text-sm text-text-primary">{row.title}</span>
                          {second && <span className="block truncate text-xs text-text-secondary">{second}</span>}
                          {range && <span className="block truncate text-xs text-text-tertiary">{range}</span>}
                        </span>
                        <span className="text-xs text-text-secondary">{row.count}</span>
                      </button>
                    );
                  })}
                </section>
              ))}
            </div>
          </>
        )}
      </aside>

      <div className="flex min-w-0 flex-1 flex-col">
        <div
          data-testid="world-outline"
          aria-label={t('outline')}
          role="img"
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
          <div className="pointer-events-none absolute inset-0 [&>*]:pointer-events-auto">{markers}</div>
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

        {gridOpen && selection && (
          <div data-testid="photo-grid" className="flex h-1/2 min-h-0 flex-col border-t border-border">
            <div data-testid="photo-grid-header" className="flex flex-wrap items-center gap-2 px-4 py-2">
              {coverable ? (
                <button
                  type="button"
                  aria-label={t('changeCover')}
                  aria-pressed={coverMode}
                  disabled={coverBusy || files.length === 0}
                  onClick={() => {
                    setSelecting(false);
                    setPicked(new Set());
                    setCoverMode((m) => !m);
                  }}
                  className="rounded-lg disabled:opacity-60"
                >
                  <PlaceBadge coverFileId={selection.coverFileId} />
                </button>
              ) : (
                <PlaceBadge coverFileId={null} />
              )}
              <div className="min-w-0 flex-1">
                <h2 className="truncate text-base font-semibold text-text-primary" data-testid="photo-grid-title">
                  {gridTitle}
                </h2>
                {selectedPlace && (
                  <p className="truncate text-xs text-text-secondary">
                    {[secondary({ name: selectedPlace.displayName, localName: selectedPlace.localName }), formatDateRange(selectedPlace.earliestTakenAt, selectedPlace.latestTakenAt, language)]
                      .filter(Boolean)
                      .join(' · ')}
                  </p>
                )}
              </div>
              {!selecting ? (
                <>
                  <label className="flex items-center gap-1 text-xs text-text-secondary">
                    {tp('profile.sortOrder')}
                    <select value={order} onChange={(e) => changeOrder(e.target.value as FileOrder)} className="rounded border border-border bg-surface px-1 py-0.5 text-xs">
                      <option value="newest">{tp('profile.sortNewest')}</option>
                      <option value="oldest">{tp('profile.sortOldest')}</option>
                    </select>
                  </label>
                  <button
                    type="button"
                    disabled={coverMode}
                    onClick={() => {
                      setCoverMode(false);
                      setSelecting(true);
                    }}
                    className="rounded-md border border-border px-2 py-1 text-xs disabled:opacity-50"
                  >
                    {tp('profile.selectPhotos')}
                  </button>
                  <button type="button" disabled={exportLoading} onClick={() => void exportAll()} className="rounded-md border border-border px-2 py-1 text-xs disabled:opacity-50">
                    {tp('profile.export')}
                  </button>
                </>
              ) : (
                <button
                  type="button"
                  onClick={() => {
                    setSelecting(false);
                    setPicked(new Set());
                  }}
                  className="rounded-md border border-border px-2 py-1 text-xs"
                >
                  {tp('profile.cancelSelection')}
                </button>
              )}
              {selection.kind === 'place' && (
                <button type="button" disabled={coverBusy} onClick={setAsCover} className="rounded-md border border-border px-2 py-1 text-xs disabled:opacity-50">
                  {t('setCover')}
                </button>
              )}
              <button type="button" aria-label={t('close')} onClick={closeSelection} className="rounded-md px-2 py-1 text-sm hover:bg-surface-hover">
                ✕
              </button>
            </div>
            {coverMode && (
              <p role="status" className="px-4 pb-1 text-xs text-text-secondary">
                {t('chooseCover')}
              </p>
            )}
            {selecting && (
              <SelectionToolbar
                count={picked.size}
                actions={[{ id: 'export-selected', label: tp('profile.exportSelected'), variant: 'primary', onClick: exportSelected }]}
                clearLabel={tp('profile.clearSelection')}
                onClear={() => setPicked(new Set())}
              />
            )}
            <div data-testid="photo-grid-scroll" className="min-h-0 flex-1 overflow-y-auto px-4 pb-4">
              {filesLoaded && files.length === 0 && (
                <p data-testid="photo-grid-empty" className="pt-3 text-sm text-text-secondary">
                  {t('empty.title')}
                </p>
              )}
              {monthGroups.map((g) => (
                <section key={g.key}>
                  <h3 className="pb-1 pt-3 text-xs font-semibold text-text-secondary">{g.heading}</h3>
                  <div className="grid grid-cols-4 gap-2 xl:grid-cols-6">
                    {g.files.map((f) => {
                      const on = f.id === selection.coverFileId || picked.has(f.id);
                      return (
                        <button
                          key={f.id}
                          type="button"
                          data-testid="map-photo-tile"
                          aria-label={f.filename}
                          aria-pressed={selecting ? picked.has(f.id) : undefined}
                          onClick={() => clickTile(f)}
                          className={clsx('relative aspect-square overflow-hidden rounded-md bg-surface-hover', tileRing(on, coverMode))}
                        >
                          {f.thumbUrl !== null && <PlaceThumbnail id={f.id} alt={f.filename} />}
                          {mediaKind(f) === 'video' && <VideoThumbMark />}
                          {picked.has(f.id) && (
                            <span className="absolute right-1 top-1 rounded-full bg-accent p-0.5 text-white">
                              <Check className="h-3 w-3" aria-hidden="true" />
                            </span>
                          )}
                          <span className="absolute inset-x-0 bottom-0 truncate bg-gray-500/60 px-1 text-[10px] text-white">{f.filename}</span>
                        </button>
                      );
                    })}
                  </div>
                </section>
              ))}
              {hasMore && (
                <button
                  type="button"
                  disabled={loadingMore}
                  onClick={loadMore}
                  className="mt-3 w-full rounded-md border border-border py-1.5 text-sm hover:bg-surface-hover disabled:opacity-50"
                >
                  {remaining > 0 ? t('loadMorePage', { remaining }) : t('loadMore')}
                </button>
              )}
            </div>
          </div>
        )}
      </div>

      {viewerIndex !== null && <MapFileViewer files={ordered} index={viewerIndex} onIndex={setViewerIndex} onClose={() => setViewerIndex(null)} />}
      {exportDialog && <MapExportDialogMount source="library" fileIds={exportDialog.ids} files={exportDialog.files} onClose={() => setExportDialog(null)} />}
    </div>
  );
}
