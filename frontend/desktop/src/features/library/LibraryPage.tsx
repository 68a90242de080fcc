import { mediaKind } from '../../components/media';
import clsx from 'clsx';
import { CheckCircle2, Search, X } from 'lucide-react';
import { forwardRef, memo, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type FormEvent, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation } from 'react-router-dom';
import { errorText } from '../../api/errorText';
import { requestJson } from '../../api/request';
import { usePolling } from '../../components/usePolling';
import { reportHandledRejection } from '../../boot/ClientErrorReporter';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toMediaFile, type Device, type MediaFile } from '../../api/records';
import { isHeic } from '../../components/media';
import { tryNativeHeicPreview } from '../../components/nativePreview';
import { lazyView } from '../../components/lazyView';
import { ModalLayer, modalOpen, useModalLayer } from '../../components/ModalLayer';
import { useDevicesStore } from '../../stores/devicesStore';
import { RemovalMount, ScreenshotCorrectionMount, TrashFailureNotice } from '../duplicates/removal';
// The menu's own entries: they must be there the moment the menu opens.
import { EditorEntries } from '../editors/EditorEntries';
import { SelectionToolbar } from '../export/SelectionToolbar';
import { gridItemFromFile, gridItemFromResult, type GridItem } from './gridItem';
import { LoadMoreSentinel } from './LoadMoreSentinel';
import { MediaTile } from './MediaTile';
import {
  dateRange,
  listQuery,
  PAGE_SIZE,
  readBrowsePrefs,
  timelineQuery,
  writeBrowsePrefs,
  type BrowseFilters,
  type MediaFilter,
  type ScreenshotFilter,
  type TimelineMode,
} from './query';
import { ReloadThrottle } from './reloadThrottle';
import { contextTargets, EMPTY_SELECTION, selectAll, toggleAt, type SelectionState } from './selection';
import { Timeline, toBuckets, type TimelineBucket } from './Timeline';
import { useLibrarySearch } from './useLibrarySearch';
import { VirtualGrid } from './VirtualGrid';

export const THUMBNAIL_POLL_MS = 10_000;
/** Rounds of the thumbnail poll per file before its tile is left as it is. */
export const THUMBNAIL_POLL_TRIES = 6;
/** Rows asked for in one request when the loaded rows are asked for again. */
export const RELOAD_CHUNK = 500;

interface ContextMenuState {
  x: number;
  y: number;
  id: number;
  targetIds: number[];
  /** The tile it was opened on; focus goes back there. */
  opener: HTMLElement | null;
}

interface Captioning {
  running: boolean;
  done: number;
  total: number;
}

const numberOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** The device filter, or "all" when the phone list is known and that phone is not on it. */
export function knownDevice(filter: string, store: { loaded: boolean; devices: readonly Device[] }): string {
  if (filter === 'all' || filter === 'null' || !store.loaded) return filter;
  return store.devices.some((d) => d.id === filter) ? filter : 'all';
}

export function deviceLabel(d: Device): string {
  return d.displayName || d.deviceAlias || d.deviceName;
}

const MENU_MARGIN_PX = 4;

/**
 * Where a menu of the given size goes: at the pointer, or on the pointer's other
 * side where it would run off the window, and never outside it.
 */
export function menuPlacement(x: number, y: number, width: number, height: number, viewWidth: number, viewHeight: number): { left: number; top: number } {
  const fit = (at: number, size: number, view: number) =>
    at + size + MENU_MARGIN_PX <= view ? at : Math.max(MENU_MARGIN_PX, Math.min(at - size, view - size - MENU_MARGIN_PX));
  return { left: fit(x, width, viewWidth), top: fit(y, height, viewHeight) };
}

/** A failed list leaves the grid as it was; the error reporter sees it. */
function listFailed(e: unknown): void {
  console.warn('[LibraryPage] list request failed:', e instanceof Error ? e.message : String(e));
  reportHandledRejection(e);
}

function listPage(body: unknown): { files: MediaFile[]; total: number } {
  const o = isPlainObject(body) ? body : {};
  return { files: Array.isArray(o.files) ? o.files.filter(isPlainObject).map(toMediaFile) : [], total: numberOr(o.total, 0) };
}

function stageOf(payload: unknown): unknown {
  return isPlainObject(payload) ? payload.stage : undefined;
}

// The lightbox, the export dialog and the duplicate review load on first use, each its own chunk.
const Lightbox = lazyView(() => import('../lightbox/Lightbox').then((m) => m.Lightbox), { name: 'Lightbox' });
const ExportDialogMount = lazyView(() => import('../export/ExportDialogMount').then((m) => m.ExportDialogMount), { name: 'ExportDialogMount' });
const FindDuplicatesReview = lazyView(() => import('../duplicates/FindDuplicatesReview').then((m) => m.FindDuplicatesReview), {
  name: 'FindDuplicatesReview',
});

export function LibraryPage() {
  const { t } = useTranslation('library');
  const location = useLocation();
  const devices = useDevicesStore((s) => s.devices);

  const [prefs] = useState(readBrowsePrefs);
  const [mediaFilter, setMediaFilter] = useState<MediaFilter>(prefs.mediaFilter);
  const devicesLoaded = useDevicesStore((s) => s.loaded);
  // A stored phone that is no longer listed (merged away) would show only its files under "All devices".
  const [deviceFilter, setDeviceFilter] = useState(() => knownDevice(prefs.deviceFilter, useDevicesStore.getState()));
  useEffect(() => {
    setDeviceFilter((current) => knownDevice(current, { loaded: devicesLoaded, devices }));
  }, [devicesLoaded, devices]);
  const [screenshotFilter, setScreenshotFilter] = useState<ScreenshotFilter>('all');
  const [needsAttention, setNeedsAttention] = useState(false);
  const [timelineMode, setTimelineMode] = useState<TimelineMode>('all');
  const [year, setYear] = useState<number | null>(null);
  const [month, setMonth] = useState<number | null>(null);
  const [day, setDay] = useState<number | null>(null);
  const [buckets, setBuckets] = useState<TimelineBucket[]>([]);
  const [bucketsLoading, setBucketsLoading] = useState(false);

  const [files, setFiles] = useState<MediaFile[]>([]);
  const [total, setTotal] = useState(0);
  // The page opens with a fresh load under way, so the first paint says "Loading…", not "No media files".
  const [listLoading, setListLoading] = useState(true);
  const [listError, setListError] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(true);
  const loadedCount = useRef(0);
  const browseGeneration = useRef(0);

  const [needsAttentionCount, setNeedsAttentionCount] = useState<number | null>(null);
  const [audioCount, setAudioCount] = useState<number | null>(null);
  const [indexingCount, setIndexingCount] = useState(0);
  const [libraryTotal, setLibraryTotal] = useState<number | null>(null);
  const [captioning, setCaptioning] = useState<Captioning | null>(null);

  const [selection, setSelection] = useState<SelectionState>(EMPTY_SELECTION);
  const [selectionMode, setSelectionMode] = useState(false);
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);
  const [toolsOpen, setToolsOpen] = useState(false);
  // The open file, by id: the grid may change under the lightbox.
  const [lightboxId, setLightboxId] = useState<number | null>(null);
  const [exportRequest, setExportRequest] = useState<{ ids: number[]; files: GridItem[] } | null>(null);
  const [removalIds, setRemovalIds] = useState<number[] | null>(null);
  const [screenshotFix, setScreenshotFix] = useState<{ ids: number[]; isScreenshot: boolean } | null>(null);
  const [duplicatesOpen, setDuplicatesOpen] = useState(false);

  const scrollRef = useRef<HTMLDivElement>(null);
  const toolsRef = useRef<HTMLDivElement>(null);
  const toolsButtonRef = useRef<HTMLButtonElement>(null);

  const turnScreenshotsOff = useCallback(() => setScreenshotFilter('all'), []);
  const search = useLibrarySearch({ mediaFilter, onQueryNonEmpty: turnScreenshotsOff, locationKey: location.key });
  const queryEmpty = search.query.trim() === '';
  const lightboxOpen = lightboxId !== null;

  const filters: BrowseFilters = useMemo(
    () => ({ mediaFilter, deviceFilter, screenshotFilter, needsAttention, year, month, day }),
    [mediaFilter, deviceFilter, screenshotFilter, needsAttention, year, month, day],
  );
  const filtersRef = useRef(filters);
  filtersRef.current = filters;
  const range = dateRange(filters);
  const browseKey = JSON.stringify([mediaFilter, deviceFilter, screenshotFilter, needsAttention, range]);

  useEffect(() => {
    writeBrowsePrefs({ mediaFilter, deviceFilter });
  }, [mediaFilter, deviceFilter]);

  // ---- browse list ----

  // 'fresh' starts over at the top (new filters); 'inPlace' reloads as many
  // rows as are loaded, so the user's place survives; 'next' adds a page.
  const loadBrowse = useCallback(async (mode: 'fresh' | 'inPlace' | 'next') => {
    const fresh = mode !== 'next';
    if (fresh) browseGeneration.current += 1;
    const mine = browseGeneration.current;
    setListLoading(true);
    if (fresh) setRefreshing(true);
    if (mode === 'fresh') setListError(null);
    try {
      const want = mode === 'inPlace' ? Math.max(PAGE_SIZE, loadedCount.current) : PAGE_SIZE;
      let offset = mode === 'next' ? loadedCount.current : 0;
      const got: MediaFile[] = [];
      let serverTotal = 0;
      // Until the wanted rows are in: a server may answer fewer than asked.
      for (;;) {
        const limit = Math.min(RELOAD_CHUNK, Math.max(PAGE_SIZE, want - got.length));
        const answer = listPage(await requestJson(listQuery(filtersRef.current, offset, limit)));
        if (mine !== browseGeneration.current) return;
        const page = answer.files;
        got.push(...page);
        offset += page.length;
        serverTotal = answer.total;
        if (page.length === 0 || got.length >= want || offset >= serverTotal) break;
      }
      if (fresh) {
        loadedCount.current = got.length;
        setFiles(got);
      } else {
        loadedCount.current += got.length;
        setFiles((prev) => [...prev, ...got]);
      }
      setTotal(serverTotal);
      setListError(null);
    } catch (e) {
      if (mine === browseGeneration.current) {
        setListError(errorText(e));
        // New filters: the old files are not their answer. A reload keeps the rows shown.
        if (mode === 'fresh') {
          loadedCount.current = 0;
          setFiles([]);
          setTotal(0);
        }
      }
      throw e;
    } finally {
      if (mine === browseGeneration.current) {
        setListLoading(false);
        if (fresh) setRefreshing(false);
      }
    }
  }, []);

  // The generation of the reload in place under way, if any; `again` asks for one more after it.
  const inPlace = useRef<{ generation: number | null; again: boolean }>({ generation: null, again: false });
  const runList = useCallback(
    (mode: 'fresh' | 'next') => {
      if (mode === 'fresh') inPlace.current.again = false;
      loadBrowse(mode).catch(listFailed);
    },
    [loadBrowse],
  );
  // One reload in place at a time: a deep list takes a while to ask for again,
  // and a newer reload must not keep retiring the one under way. A request
  // meanwhile runs once after it; a fresh load retires it as usual.
  const reloadInPlace = useCallback(() => {
    if (inPlace.current.generation === browseGeneration.current) {
      inPlace.current.again = true;
      return;
    }
    const running = loadBrowse('inPlace');
    const mine = browseGeneration.current;
    inPlace.current.generation = mine;
    void running.catch(listFailed).finally(() => {
      if (inPlace.current.generation !== mine) return;
      inPlace.current.generation = null;
      if (inPlace.current.again) {
        inPlace.current.again = false;
        reloadInPlace();
      }
    });
  }, [loadBrowse]);

  // Set only by activity that arrived while reloads were held back.
  const reloadPending = useRef(false);

  // New filters start at the top; showing the browse list again after a search keeps its rows.
  const loadedKey = useRef<string | null>(null);
  useEffect(() => {
    if (!queryEmpty) return;
    // This load also brings in what arrived during the search.
    reloadPending.current = false;
    if (loadedKey.current === browseKey) reloadInPlace();
    else {
      // New filters: the new list starts at its first row, not at the old offset.
      if (loadedKey.current !== null && scrollRef.current) scrollRef.current.scrollTop = 0;
      runList('fresh');
    }
    loadedKey.current = browseKey;
  }, [browseKey, queryEmpty, runList, reloadInPlace]);

  // Any filter or query change starts the selection over.
  useEffect(() => {
    setSelection(EMPTY_SELECTION);
    setSelectionMode(false);
  }, [browseKey, timelineMode, search.query]);

  // ---- reloads on server activity ----

  const reloadAllowed = queryEmpty && !lightboxOpen;
  const allowedRef = useRef(reloadAllowed);
  allowedRef.current = reloadAllowed;
  const throttle = useRef<ReloadThrottle | null>(null);
  if (throttle.current === null) {
    throttle.current = new ReloadThrottle(() => {
      if (allowedRef.current) reloadInPlace();
      else reloadPending.current = true;
    });
  }
  useEffect(() => () => throttle.current?.dispose(), []);
  const onActivity = useCallback(() => {
    if (allowedRef.current) throttle.current?.request();
    else reloadPending.current = true;
  }, []);
  useEffect(() => {
    if (!reloadAllowed || !reloadPending.current) return;
    reloadPending.current = false;
    throttle.current?.request();
  }, [reloadAllowed]);

  const readCounts = useCallback(() => {
    requestJson('/api/files?needsAttention=true&limit=1').then(
      (b) => setNeedsAttentionCount(isPlainObject(b) && typeof b.total === 'number' ? b.total : null),
      (e: unknown) => {
        console.warn('[LibraryPage] needs-attention count fetch failed:', e);
        setNeedsAttentionCount(null);
      },
    );
    requestJson('/api/files?mediaType=audio&limit=1').then(
      (b) => setAudioCount(isPlainObject(b) && typeof b.total === 'number' ? b.total : null),
      (e: unknown) => {
        console.warn('[LibraryPage] audio count fetch failed:', e);
        setAudioCount(null);
      },
    );
  }, []);
  const readStatus = useCallback(() => {
    requestJson('/api/status').then(
      (b) => {
        const o = isPlainObject(b) ? b : {};
        const ing = isPlainObject(o.ingestion) ? o.ingestion : {};
        setIndexingCount(numberOr(ing.queued, 0) + numberOr(ing.processing, 0));
        if (typeof o.totalFiles === 'number') setLibraryTotal(o.totalFiles);
      },
      () => {},
    );
  }, []);

  useEffect(() => {
    readCounts();
    readStatus();
    requestJson('/api/advanced-model/captioning').then(
      (b) => {
        const o = isPlainObject(b) ? b : {};
        setCaptioning({ running: o.running === true, done: numberOr(o.done, 0), total: numberOr(o.total, 0) });
      },
      () => {},
    );
  }, [readCounts, readStatus]);

  useServerEventHandler('file:ready', onActivity);
  useServerEventHandler('ingestion:progress', (p) => {
    if (stageOf(p) === 1) onActivity();
  });
  useServerEventHandler('ingestion:complete', () => {
    onActivity();
    readCounts();
    readStatus();
  });
  useServerEventHandler('caption:progress', (p) => {
    const o = isPlainObject(p) ? p : {};
    setCaptioning({ running: true, done: numberOr(o.done, 0), total: numberOr(o.total, 0) });
  });
  useServerEventHandler('caption:complete', () => setCaptioning((c) => (c ? { ...c, running: false } : c)));

  // ---- thumbnail poll ----

  // Only the tiles still waiting for a thumbnail are asked about again, a bounded
  // number of times each: a file whose thumbnail never comes stops the poll.
  // Audio never gets one.
  const thumbTries = useRef(new Map<number, number>());
  const awaitsThumbnail = useCallback(
    (f: MediaFile) => f.thumbnailPath === null && mediaKind(f) !== 'audio' && (thumbTries.current.get(f.id) ?? 0) < THUMBNAIL_POLL_TRIES,
    [],
  );
  const filesRef = useRef(files);
  filesRef.current = files;
  const [, setPollRound] = useState(0);
  const refreshThumbnails = useCallback(async (signal?: AbortSignal) => {
    // One pass over the loaded rows: the waiting files and the pages that hold them.
    const wanted = new Set<number>();
    const pages = new Set<number>();
    filesRef.current.forEach((f, i) => {
      if (!awaitsThumbnail(f)) return;
      wanted.add(f.id);
      pages.add(Math.floor(i / PAGE_SIZE) * PAGE_SIZE);
    });
    if (wanted.size === 0) return;
    for (const id of wanted) thumbTries.current.set(id, (thumbTries.current.get(id) ?? 0) + 1);
    const offsets = [...pages];
    const mine = browseGeneration.current;
    const fresh = new Map<number, MediaFile>();
    try {
      for (const offset of offsets) {
        const { files: page } = listPage(await requestJson(listQuery(filtersRef.current, offset), { signal }));
        if (mine !== browseGeneration.current || signal?.aborted) return;
        for (const f of page) if (wanted.has(f.id)) fresh.set(f.id, f);
      }
    } catch (e) {
      listFailed(e);
    }
    if (mine !== browseGeneration.current) return;
    if (fresh.size > 0) setFiles((prev) => prev.map((f) => fresh.get(f.id) ?? f));
    // A file that used up its tries leaves the poll even when nothing changed.
    setPollRound((n) => n + 1);
  }, [awaitsThumbnail]);
  const pollWanted = reloadAllowed && files.some(awaitsThumbnail);
  usePolling((signal) => refreshThumbnails(signal), pollWanted ? THUMBNAIL_POLL_MS : null, { immediate: false });

  // ---- timeline ----

  useEffect(() => {
    const path = queryEmpty ? timelineQuery(filtersRef.current, timelineMode) : null;
    if (!path) {
      setBuckets([]);
      setBucketsLoading(false);
      return;
    }
    let current = true;
    setBucketsLoading(true);
    requestJson(path).then(
      (body) => {
        if (!current) return;
        const list = toBuckets(body);
        setBuckets(list);
        if (timelineMode === 'years' && year !== null && !list.some((b) => b.year === year)) {
          setYear(null);
          setMonth(null);
          setDay(null);
        } else if (timelineMode === 'months' && month !== null && !list.some((b) => b.month === month)) {
          setMonth(null);
          setDay(null);
        } else if (timelineMode === 'days' && day !== null && !list.some((b) => b.day === day)) {
          setDay(null);
        }
      },
      (e: unknown) => {
        if (!current) return;
        console.warn('[LibraryPage] timeline fetch failed:', e);
        setBuckets([]);
      },
    ).finally(() => current && setBucketsLoading(false));
    return () => {
      current = false;
    };
    // Bucket lists depend on the mode, the year and month above them and the filters.
  }, [timelineMode, timelineMode === 'years' ? null : year, timelineMode === 'days' ? month : null, mediaFilter, deviceFilter, screenshotFilter, needsAttention, queryEmpty]);

  const chooseMode = (mode: TimelineMode) => {
    setTimelineMode(mode);
    if (mode === 'all') {
      setYear(null);
      setMonth(null);
      setDay(null);
    } else if (mode === 'years') {
      setMonth(null);
      setDay(null);
    } else if (mode === 'months') setDay(null);
  };
  const chooseBucket = (b: TimelineBucket) => {
    setYear(b.year);
    setMonth(b.month ?? null);
    setDay(b.day ?? null);
    setTimelineMode(b.day !== undefined ? 'days' : b.month !== undefined ? 'months' : 'years');
  };

  // ---- grid ----

  const showingResults = search.results !== null;
  const items: GridItem[] = useMemo(
    () => (search.results !== null ? search.results.map(gridItemFromResult) : files.map(gridItemFromFile)),
    [search.results, files],
  );
  const ids = useMemo(() => items.map((i) => i.id), [items]);
  const lightboxIndex = lightboxId === null ? null : ids.indexOf(lightboxId);
  // The open file left the grid (a filter or mode changed under it): close for real,
  // so reloads are no longer held back.
  useEffect(() => {
    if (lightboxIndex === -1) setLightboxId(null);
  }, [lightboxIndex]);
  const loading = listLoading || search.loading;
  const selectedSet = useMemo(() => new Set(selection.selected), [selection.selected]);
  const selectionActive = selectionMode || selection.selected.length > 0;
  const moreAvailable = showingResults ? search.moreAvailable : loadedCount.current < total;

  const loadMore = () => {
    if (loading) return;
    if (showingResults) search.loadMore();
    else runList('next');
  };

  const toggle = (index: number, range: boolean) => setSelection((s) => toggleAt(s, ids, index, range));

  const openTile = async (index: number) => {
    const item = items[index];
    if (!item) return;
    if (isHeic(item)) {
      const native = await tryNativeHeicPreview(item);
      if (native.shown) return;
    }
    setLightboxId(item.id);
  };

  const onTileClick = (e: MouseEvent, index: number) => {
    if (e.shiftKey || e.ctrlKey || e.metaKey) toggle(index, e.shiftKey);
    else if (selectionMode) toggle(index, false);
    else void openTile(index);
  };

  // Tiles get one stable set of handlers, so scrolling renders only the tiles that appear.
  const tileActionsRef = useRef<TileActions>({ click: () => {}, toggle: () => {}, contextMenu: () => {} });
  tileActionsRef.current = {
    click: onTileClick,
    toggle: (index) => toggle(index, false),
    contextMenu: (at, id) => onTileContextMenu(at, id),
  };
  const tileActions = useMemo<TileActions>(
    () => ({
      click: (e, index) => tileActionsRef.current.click(e, index),
      toggle: (index) => tileActionsRef.current.toggle(index),
      contextMenu: (at, id) => tileActionsRef.current.contextMenu(at, id),
    }),
    [],
  );

  const byId = useMemo(() => new Map(items.map((i) => [i.id, i])), [items]);
  const browseById = useMemo(() => new Map(files.map((f) => [f.id, f])), [files]);

  const onTileContextMenu = (at: { x: number; y: number; opener: HTMLElement | null }, id: number) => {
    setContextMenu({ ...at, id, targetIds: contextTargets(selection.selected, id) });
  };

  // Removed files leave what is shown; nothing is reloaded.
  const dropRemoved = (removedIds: readonly number[]) => {
    if (removedIds.length === 0) return;
    const gone = new Set(removedIds);
    // The answer may come after a reload: count against the list as it is now.
    const inBrowse = filesRef.current.filter((f) => gone.has(f.id)).length;
    if (inBrowse > 0) {
      setFiles((prev) => prev.filter((f) => !gone.has(f.id)));
      // The server's list closed up behind them, so the next page starts that much earlier.
      loadedCount.current = Math.max(0, loadedCount.current - inBrowse);
      setTotal((n) => Math.max(0, n - inBrowse));
    }
    search.dropResults(removedIds);
    setSelection((s) => ({ ...s, selected: s.selected.filter((id) => !gone.has(id)) }));
  };

  // The menu opens at the pointer but stays inside the window.
  const menuRef = useRef<HTMLDivElement>(null);
  const [menuPos, setMenuPos] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const el = menuRef.current;
    if (!contextMenu || !el) {
      setMenuPos(null);
      return;
    }
    const { width, height } = el.getBoundingClientRect();
    setMenuPos(menuPlacement(contextMenu.x, contextMenu.y, width, height, window.innerWidth, window.innerHeight));
  }, [contextMenu]);

  const closeDuplicates = () => {
    setDuplicatesOpen(false);
    reloadInPlace();
  };

  const startExport = (targetIds: readonly number[]) => {
    const chosen = targetIds.map((id) => byId.get(id)).filter((x): x is GridItem => x !== undefined);
    setExportRequest({ ids: [...targetIds], files: chosen });
  };

  // Escape closes the Tools menu; the overlays' keys belong to the modal layer.
  useEffect(() => {
    if (!toolsOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !modalOpen()) setToolsOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [toolsOpen]);

  // Stepping past the last loaded file loads the next page first, then steps.
  const stepAfterLoad = useRef(false);
  const lightboxPrev = () => {
    if (lightboxIndex !== null && lightboxIndex > 0) setLightboxId(ids[lightboxIndex - 1]!);
  };
  const lightboxNext = () => {
    if (lightboxIndex === null || lightboxIndex < 0) return;
    if (lightboxIndex < ids.length - 1) setLightboxId(ids[lightboxIndex + 1]!);
    else if (moreAvailable) {
      stepAfterLoad.current = true;
      loadMore();
    }
  };
  useEffect(() => {
    if (!stepAfterLoad.current || lightboxIndex === null || lightboxIndex < 0) return;
    if (lightboxIndex < ids.length - 1) {
      stepAfterLoad.current = false;
      setLightboxId(ids[lightboxIndex + 1]!);
    } else if (!loading) stepAfterLoad.current = false;
  }, [ids, lightboxIndex, loading]);
  const lightboxKeys = (e: KeyboardEvent) => {
    if (e.key === 'ArrowLeft') lightboxPrev();
    else if (e.key === 'ArrowRight') lightboxNext();
  };

  useEffect(() => {
    if (!toolsOpen) return;
    const onDown = (e: globalThis.MouseEvent) => {
      if (!toolsRef.current?.contains(e.target as Node)) setToolsOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [toolsOpen]);

  // ---- texts ----

  // What failed is said; its empty list is never shown as an answer.
  const readFailure = !queryEmpty
    ? search.error !== null
      ? t('search.failed', { error: search.error })
      : null
    : listError !== null
      ? t('common:error.loadFailed', { error: listError })
      : null;
  let counter: string;
  if (readFailure !== null && items.length === 0) counter = '';
  else if (showingResults) counter = t('count.results', { count: search.results?.length ?? 0 });
  else if (screenshotFilter === 'screenshot') counter = t('count.files', { count: total });
  else if (mediaFilter === 'image') counter = t('count.photos', { count: total });
  else if (mediaFilter === 'video') counter = t('count.videos', { count: total });
  else if (mediaFilter === 'audio') counter = t('count.audioFiles', { count: total });
  else counter = t('count.files', { count: total });
  const busyText = !queryEmpty && search.loading ? t('search.searching') : queryEmpty && refreshing ? t('filter.updating') : null;

  const mediaButtons: { value: MediaFilter; label: string }[] = [
    { value: 'any', label: t('filter.all') },
    { value: 'image', label: t('filter.photos') },
    { value: 'video', label: t('filter.videos') },
    { value: 'audio', label: t('filter.audio') },
  ];
  const visibleMediaButtons = mediaButtons.filter((b) => b.value !== 'audio' || audioCount !== 0 || mediaFilter === 'audio');
  const chooseMedia = (value: MediaFilter) => {
    setMediaFilter(value);
    setScreenshotFilter('all');
  };

  const duplicateDevice = deviceFilter === 'all' ? {} : {
    deviceId: deviceFilter,
    deviceName: deviceFilter === 'null' ? t('filter.thisComputer') : (() => {
      const d = devices.find((x) => x.id === deviceFilter);
      // An unknown phone has no name to show; the review then says "the selected device".
      return d ? deviceLabel(d) : undefined;
    })(),
  };

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    search.submit();
  };

  const menuTarget = contextMenu && contextMenu.targetIds.length === 1 ? byId.get(contextMenu.targetIds[0]!) : undefined;
  const menuMarks = contextMenu ? contextMenu.targetIds.map((id) => browseById.get(id)?.isScreenshotLike) : [];

  const pill = (active: boolean) =>
    clsx('rounded-full px-3 py-1 text-sm transition-colors', active ? 'bg-accent text-white' : 'text-text-secondary hover:bg-surface-raised');

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="library-page">
      <header className="space-y-2 border-b border-border-subtle px-4 pb-3 pt-4">
        <div className="flex flex-wrap items-center gap-3">
          <form role="search" onSubmit={onSubmit} className="flex min-w-[18rem] flex-1 items-center gap-2 rounded-lg border border-border bg-surface px-2.5 py-1.5">
            <Search className="h-4 w-4 text-text-tertiary" aria-hidden="true" />
            <input
              type="search"
              data-testid="library-search-input"
              value={search.query}
              placeholder={t('search.placeholder')}
              enterKeyHint="search"
              onChange={(e) => search.changeQuery(e.target.value)}
              onCompositionStart={search.compositionStart}
              onCompositionEnd={(e) => search.compositionEnd(e.currentTarget.value)}
              className="min-w-0 flex-1 bg-transparent text-sm text-text-primary outline-none placeholder:text-text-tertiary"
            />
            {search.query !== '' && (
              <button type="button" aria-label={t('search.clear')} onClick={() => search.changeQuery('')} className="text-text-tertiary hover:text-text-primary">
                <X className="h-4 w-4" aria-hidden="true" />
              </button>
            )}
            <button type="submit" className="rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover">
              {t('search.button')}
            </button>
          </form>
          <span className="flex items-center gap-1.5 text-sm text-text-secondary" data-testid="library-counter" aria-live="polite">
            {busyText ? (
              <>
                <span className="h-2 w-2 animate-pulse rounded-full bg-accent" aria-hidden="true" />
                {busyText}
              </>
            ) : (
              counter
            )}
          </span>
          {devices.length > 0 && (
            <select
              data-testid="library-device-filter"
              aria-label={t('activity:syncHistory.deviceFilter')}
              value={deviceFilter}
              onChange={(e) => setDeviceFilter(e.target.value)}
              className="rounded-md border border-border bg-surface px-2 py-1 text-sm text-text-primary"
            >
              <option value="all">{t('filter.allDevices')}</option>
              {devices.map((d) => {
                const name = d.forgottenAt ? t('filter.archivedDevice', { name: deviceLabel(d) }) : deviceLabel(d);
                return (
                  <option key={d.id} value={d.id}>
                    {d.totalUploads > 0 ? `${name} (${d.totalUploads})` : name}
                  </option>
                );
              })}
              <option value="null">{t('filter.thisComputer')}</option>
            </select>
          )}
        </div>
        {search.captionOnlyOffered && (
          <label className="flex items-center gap-2 text-xs text-text-secondary">
            <input type="checkbox" checked={search.captionOnly} onChange={(e) => search.setCaptionOnly(e.target.checked)} data-testid="caption-only-search" />
            {t('search.captionOnly')}
          </label>
        )}
        <div className="flex flex-wrap items-center gap-2">
          <div className="flex flex-wrap items-center gap-1" data-testid="library-filters">
            {visibleMediaButtons.map((b) => (
              <button
                key={b.value}
                type="button"
                data-testid={`filter-${b.value}`}
                aria-pressed={screenshotFilter === 'all' && mediaFilter === b.value}
                onClick={() => chooseMedia(b.value)}
                className={pill(screenshotFilter === 'all' && mediaFilter === b.value)}
              >
                {b.label}
              </button>
            ))}
            {queryEmpty && (
              <button
                type="button"
                data-testid="filter-screenshots"
                title={t('filter.screenshotsTooltip')}
                aria-pressed={screenshotFilter === 'screenshot'}
                onClick={() => {
                  setMediaFilter('any');
                  setScreenshotFilter('screenshot');
                }}
                className={pill(screenshotFilter === 'screenshot')}
              >
                {t('filter.screenshots')}
              </button>
            )}
            {(needsAttention || (needsAttentionCount ?? 0) > 0) && (
              <button
                type="button"
                data-testid="filter-needs-attention"
                title={t('filter.needsAttentionTooltip')}
                aria-pressed={needsAttention}
                onClick={() => setNeedsAttention((v) => !v)}
                className={pill(needsAttention)}
              >
                {t('filter.needsAttention')}
              </button>
            )}
          </div>
          <div className="ml-auto flex items-center gap-2">
            {!selectionActive ? (
              <button type="button" data-testid="select-mode" disabled={items.length === 0} onClick={() => setSelectionMode(true)} className="rounded-md border border-border px-2.5 py-1 text-sm text-text-secondary hover:bg-surface-raised disabled:opacity-40">
                {t('select.action')}
              </button>
            ) : (
              <>
                <span className="text-sm text-text-secondary" data-testid="selection-count">
                  {t('select.count', { count: selection.selected.length })}
                </span>
                <button type="button" data-testid="select-all" aria-label={t('select.allVisible')} title={t('select.allVisible')} disabled={items.length === 0} onClick={() => setSelection(selectAll(ids))} className="rounded-md border border-border px-2 py-1 text-sm text-text-secondary hover:bg-surface-raised disabled:opacity-40">
                  {t('select.allVisibleShort')}
                </button>
                {selection.selected.length > 0 && (
                  <button type="button" data-testid="select-clear" aria-label={t('select.clearSelection')} onClick={() => setSelection(EMPTY_SELECTION)} className="rounded-md border border-border px-2 py-1 text-sm text-text-secondary hover:bg-surface-raised">
                    {t('select.clearSelectionShort')}
                  </button>
                )}
                <button
                  type="button"
                  data-testid="select-cancel"
                  aria-label={t('select.cancel')}
                  onClick={() => {
                    setSelection(EMPTY_SELECTION);
                    setSelectionMode(false);
                  }}
                  className="rounded-md border border-border px-2 py-1 text-sm text-text-secondary hover:bg-surface-raised"
                >
                  {t('select.cancelShort')}
                </button>
              </>
            )}
            <div ref={toolsRef} className="relative">
              <button ref={toolsButtonRef} type="button" data-testid="library-tools" aria-haspopup="menu" aria-expanded={toolsOpen} onClick={() => setToolsOpen((o) => !o)} className="rounded-md border border-border px-2.5 py-1 text-sm text-text-secondary hover:bg-surface-raised">
                {t('tools.label')}
              </button>
              {toolsOpen && (
                <div role="menu" aria-label={t('tools.menuLabel')} className="absolute right-0 z-40 mt-1 min-w-[12rem] rounded-md border border-border bg-surface-raised py-1 shadow-lg">
                  <button
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      // The review hands focus back to the Tools button, not to this entry that goes away.
                      toolsButtonRef.current?.focus();
                      setToolsOpen(false);
                      setDuplicatesOpen(true);
                    }}
                    className="block w-full px-3 py-1.5 text-left text-sm text-text-primary hover:bg-surface-overlay"
                  >
                    {t('findDuplicates.action')}
                  </button>
                </div>
              )}
            </div>
          </div>
        </div>
        {queryEmpty && (
          <Timeline mode={timelineMode} selection={{ year, month, day }} buckets={buckets} loading={bucketsLoading} onMode={chooseMode} onBucket={chooseBucket} />
        )}
      </header>

      <div className="space-y-1 px-4 empty:hidden">
        <TrashFailureNotice />
        {indexingCount > 0 && (
          <p role="status" className="mt-2 rounded-md bg-status-yellow/15 px-3 py-1.5 text-sm text-warning-text" data-testid="indexing-notice">
            {t('indexing.warning', { count: indexingCount })}
          </p>
        )}
        {captioning && captioning.running && captioning.total > 0 && (
          <p role="status" className="mt-2 rounded-md bg-accent-subtle px-3 py-1.5 text-sm text-accent" data-testid="captioning-notice">
            {t('captioning.banner', { count: Math.max(0, captioning.total - captioning.done) })}
          </p>
        )}
        {refreshing && items.length > 0 && <p className="mt-2 animate-pulse text-xs text-text-tertiary">{t('filter.updating')}</p>}
        {readFailure !== null && !loading && (
          <p role="alert" className="mt-2 rounded-md bg-status-red/10 px-3 py-1.5 text-sm text-status-red" data-testid="library-read-error">
            {readFailure}
          </p>
        )}
      </div>

      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto" data-testid="library-scroll">
        {items.length === 0 ? (
          readFailure !== null && !loading ? null : loading ? (
            <p className="p-8 text-center text-sm text-text-tertiary" data-testid="library-loading">
              {!showingResults && mediaFilter === 'any' && deviceFilter === 'all' && libraryTotal !== null && libraryTotal > 0
                ? t('grid.loadingCount', { count: libraryTotal })
                : t('grid.loading')}
            </p>
          ) : (
            <div className="flex flex-col items-center gap-3 p-12 text-text-tertiary" data-testid="library-empty">
              {needsAttention && queryEmpty ? <CheckCircle2 className="h-12 w-12" aria-hidden="true" /> : <Search className="h-12 w-12" aria-hidden="true" />}
              <p>
                {!queryEmpty
                  ? t('grid.empty.noResults', { query: search.query.trim() })
                  : needsAttention
                    ? t('filter.needsAttentionEmpty')
                    : screenshotFilter === 'screenshot'
                      ? t('filter.screenshotsEmpty')
                      : t('grid.empty.noMedia')}
              </p>
            </div>
          )
        ) : (
          <VirtualGrid
            items={items}
            keyOf={(i) => i.id}
            scrollRef={scrollRef}
            renderTile={(item, index) => (
              <GridTile item={item} index={index} selected={selectedSet.has(item.id)} selectionMode={selectionActive} actions={tileActions} />
            )}
            footer={moreAvailable ? <LoadMoreSentinel rootRef={scrollRef} loading={loading} onVisible={loadMore} itemCount={items.length} /> : null}
          />
        )}
      </div>

      {selection.selected.length > 0 && (
        <SelectionToolbar
          count={selection.selected.length}
          clearLabel={t('select.clear')}
          onClear={() => setSelection(EMPTY_SELECTION)}
          actions={[
            { id: 'export', label: t('export.menuAction'), variant: 'primary', onClick: () => startExport(selection.selected) },
            { id: 'delete', label: t('delete.menuAction'), variant: 'danger', onClick: () => setRemovalIds([...selection.selected]) },
          ]}
        />
      )}

      {contextMenu && (
        <>
          <div
            className="fixed inset-0 z-50"
            data-testid="context-menu-layer"
            onClick={() => setContextMenu(null)}
            onContextMenu={(e) => {
              e.preventDefault();
              setContextMenu(null);
            }}
          />
          <ContextMenu ref={menuRef} opener={contextMenu.opener} onClose={() => setContextMenu(null)} style={{ left: menuPos?.left ?? contextMenu.x, top: menuPos?.top ?? contextMenu.y }}>
            <MenuItem
              onClick={() => {
                startExport(contextMenu.targetIds);
                setContextMenu(null);
              }}
            >
              {t('export.menuAction')}
            </MenuItem>
            {menuTarget && menuTarget.mimeType.startsWith('image/') && <EditorEntries file={menuTarget} kind="photo" closeMenu={() => setContextMenu(null)} />}
            {menuTarget && menuTarget.mimeType.startsWith('video/') && <EditorEntries file={menuTarget} kind="video" closeMenu={() => setContextMenu(null)} />}
            {menuMarks.some((m) => m !== true) && (
              <MenuItem
                onClick={() => {
                  setScreenshotFix({ ids: contextMenu.targetIds, isScreenshot: true });
                  setContextMenu(null);
                }}
              >
                {t('screenshotCorrection.markAsScreenshot')}
              </MenuItem>
            )}
            {menuMarks.some((m) => m !== false) && (
              <MenuItem
                onClick={() => {
                  setScreenshotFix({ ids: contextMenu.targetIds, isScreenshot: false });
                  setContextMenu(null);
                }}
              >
                {t('screenshotCorrection.notAScreenshot')}
              </MenuItem>
            )}
            <MenuItem
              danger
              onClick={() => {
                setRemovalIds(contextMenu.targetIds);
                setContextMenu(null);
              }}
            >
              {t('delete.menuAction')}
            </MenuItem>
          </ContextMenu>
        </>
      )}

      {exportRequest && (
        <ExportDialogMount
          source="library"
          fileIds={exportRequest.ids}
          files={exportRequest.files}
          searchQuery={search.query}
          onClose={() => setExportRequest(null)}
          onExported={(done) => setSelection((s) => ({ ...s, selected: s.selected.filter((id) => !done.includes(id)) }))}
        />
      )}
      {removalIds && (
        <RemovalMount
          ids={removalIds}
          onDone={({ removedIds }) => {
            setRemovalIds(null);
            dropRemoved(removedIds);
          }}
        />
      )}
      {screenshotFix && (
        <ScreenshotCorrectionMount
          ids={screenshotFix.ids}
          isScreenshot={screenshotFix.isScreenshot}
          onDone={({ ok }) => {
            setScreenshotFix(null);
            if (ok) reloadInPlace();
          }}
        />
      )}
      {duplicatesOpen && (
        <ModalLayer onEscape={closeDuplicates}>
        <div className="fixed inset-0 z-[60] bg-black/50" role="dialog" aria-modal="true">
          <FindDuplicatesReview
            {...duplicateDevice}
            onClose={closeDuplicates}
          />
        </div>
        </ModalLayer>
      )}
      {lightboxIndex !== null && lightboxIndex >= 0 && (
        <ModalLayer onEscape={() => setLightboxId(null)} onKey={lightboxKeys}>
          <Lightbox
            key={lightboxId}
            files={items}
            index={lightboxIndex}
            gemmaEnabled={search.advancedModel?.enabled ?? false}
            hasMore={moreAvailable}
            onClose={() => setLightboxId(null)}
            onPrev={lightboxPrev}
            onNext={lightboxNext}
          />
        </ModalLayer>
      )}
    </div>
  );
}

interface TileActions {
  click: (e: MouseEvent, index: number) => void;
  toggle: (index: number) => void;
  contextMenu: (at: { x: number; y: number; opener: HTMLElement | null }, id: number) => void;
}

const GridTile = memo(function GridTile({ item, index, selected, selectionMode, actions }: { item: GridItem; index: number; selected: boolean; selectionMode: boolean; actions: TileActions }) {
  const onClick = useCallback((e: MouseEvent) => actions.click(e, index), [actions, index]);
  const onToggle = useCallback(() => actions.toggle(index), [actions, index]);
  const onContextMenu = useCallback(
    (e: MouseEvent) => {
      e.preventDefault();
      actions.contextMenu({ x: e.clientX, y: e.clientY, opener: e.currentTarget instanceof HTMLElement ? e.currentTarget : null }, item.id);
    },
    [actions, item.id],
  );
  const onMenuKey = useCallback((x: number, y: number, opener: HTMLElement) => actions.contextMenu({ x, y, opener }, item.id), [actions, item.id]);
  return <MediaTile {...item} selected={selected} selectionMode={selectionMode} onClick={onClick} onToggleSelect={onToggle} onContextMenu={onContextMenu} onMenuKey={onMenuKey} />;
});

const MENU_KEYS: Record<string, (i: number, n: number) => number> = {
  ArrowDown: (i, n) => (i + 1) % n,
  ArrowUp: (i, n) => (i - 1 + n) % n,
  Home: () => 0,
  End: (_i, n) => n - 1,
};

/** The tile menu: a modal layer whose entries the arrow keys walk. */
const ContextMenu = forwardRef<HTMLDivElement, { opener: HTMLElement | null; onClose: () => void; style: CSSProperties; children: ReactNode }>(function ContextMenu(
  { opener, onClose, style, children },
  ref,
) {
  const own = useRef<HTMLDivElement>(null);
  useImperativeHandle(ref, () => own.current!);
  useModalLayer(own, {
    onEscape: onClose,
    returnFocus: () => opener,
    onKey: (e) => {
      const move = MENU_KEYS[e.key];
      const menu = own.current;
      if (!move || !menu) return;
      e.preventDefault();
      const entries = Array.from(menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])'));
      if (entries.length === 0) return;
      const at = entries.indexOf(document.activeElement as HTMLElement);
      entries[move(at < 0 ? (e.key === 'ArrowUp' ? 0 : -1) : at, entries.length)]!.focus();
    },
  });
  return (
    <div ref={own} role="menu" data-testid="library-context-menu" className="fixed z-50 min-w-[12rem] rounded-md border border-border bg-surface-raised py-1 shadow-xl" style={style}>
      {children}
    </div>
  );
});

function MenuItem({ children, onClick, danger = false }: { children: string; onClick: () => void; danger?: boolean }) {
  return (
    <button type="button" role="menuitem" onClick={onClick} className={clsx('block w-full px-3 py-1.5 text-left text-sm hover:bg-surface-overlay', danger ? 'text-status-red' : 'text-text-primary')}>
      {children}
    </button>
  );
}
