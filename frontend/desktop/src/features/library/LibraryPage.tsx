// The library: the filters in useBrowseFilters, the browse list in useBrowseList
// (with useThumbnailPoll), the search in useLibrarySearch, the counts and notices
// in useLibraryStatus; here the grid's items, the selection and the overlays.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation } from 'react-router-dom';
import { focusLost } from '../../components/focusAfterChange';
import { isHeic, mediaKind } from '../../components/media';
import { tryNativeHeicPreview } from '../../components/nativePreview';
import { lazyView } from '../../components/lazyView';
import { ModalLayer } from '../../components/ModalLayer';
import { RemovalMount, ScreenshotCorrectionMount } from '../duplicates/removal';
import { SelectionToolbar } from '../export/SelectionToolbar';
import { gridItemFromFile, gridItemFromResult, type GridItem } from './gridItem';
import type { TileActions } from './GridTile';
import { LibraryGrid } from './LibraryGrid';
import { LibraryHeader } from './LibraryHeader';
import { counterText, deviceLabel } from './libraryModel';
import { contextTargets } from './selection';
import { TileContextMenu, type ContextMenuState } from './TileContextMenu';
import { useBrowseFilters } from './useBrowseFilters';
import { useBrowseList } from './useBrowseList';
import { useLibrarySearch } from './useLibrarySearch';
import { useLibraryStatus } from './useLibraryStatus';
import { useLightboxStepping } from './useLightboxStepping';
import { useThumbnailPoll } from './useThumbnailPoll';
import { useTileSelection } from './useTileSelection';
import { useTimelineBuckets } from './useTimelineBuckets';
import type { GridHandle, GridPlace } from './VirtualGrid';

export { THUMBNAIL_POLL_MS, THUMBNAIL_POLL_TRIES } from './useThumbnailPoll';

// The lightbox, the export dialog and the duplicate review load on first use, each its own chunk.
const Lightbox = lazyView(() => import('../lightbox/Lightbox').then((m) => m.Lightbox), { name: 'Lightbox' });
const ExportDialogMount = lazyView(() => import('../export/ExportDialogMount').then((m) => m.ExportDialogMount), { name: 'ExportDialogMount' });
const FindDuplicatesReview = lazyView(() => import('../duplicates/FindDuplicatesReview').then((m) => m.FindDuplicatesReview), {
  name: 'FindDuplicatesReview',
});

/** Where the user was when the page was left: back on it, the same rows at the same place. */
interface KeptPlace {
  browseKey: string;
  rows: number;
  place: GridPlace | null;
}
let keptPlace: KeptPlace | null = null;

/** Test hook: a page opened afresh, as after a start. */
export function forgetLibraryPlaceForTests(): void {
  keptPlace = null;
}

/** The tile that holds `el`, by its file id. */
function tileIdOf(el: Element | null): number | null {
  const tile = el?.closest('[data-testid="media-tile"]')?.querySelector('[data-media-id]');
  return tile ? Number(tile.getAttribute('data-media-id')) : null;
}

export function LibraryPage() {
  const { t } = useTranslation('library');
  const location = useLocation();
  const f = useBrowseFilters();
  const { mediaFilter, deviceFilter, screenshotFilter } = f;

  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);
  // The open file, by id: the grid may change under the lightbox.
  const [lightboxId, setLightboxId] = useState<number | null>(null);
  const [exportRequest, setExportRequest] = useState<{ ids: number[]; files: GridItem[] } | null>(null);
  const [removalIds, setRemovalIds] = useState<number[] | null>(null);
  const [screenshotFix, setScreenshotFix] = useState<{ ids: number[]; isScreenshot: boolean } | null>(null);
  const [duplicatesOpen, setDuplicatesOpen] = useState(false);
  const scrollRef = useRef<HTMLDivElement>(null);
  const grid = useRef<GridHandle | null>(null);
  // Back from another page with the same filters: the rows the user had, at the place they were.
  const [returning] = useState(() => (keptPlace?.browseKey === f.browseKey ? keptPlace : null));
  const [resultsShown, setResultsShown] = useState(0);

  const search = useLibrarySearch({
    mediaFilter,
    onQueryNonEmpty: f.turnScreenshotsOff,
    locationKey: location.key,
    onNewResults: () => setResultsShown((n) => n + 1),
  });
  const queryEmpty = search.query.trim() === '';
  const reloadAllowed = queryEmpty && lightboxId === null;
  const list = useBrowseList({ filtersRef: f.filtersRef, browseKey: f.browseKey, queryEmpty, reloadAllowed, scrollRef, ...(returning ? { firstRows: returning.rows } : {}) });
  const status = useLibraryStatus(list.onActivity);
  useThumbnailPoll(list, f.filtersRef, reloadAllowed);
  const timeline = useTimelineBuckets(f, queryEmpty);

  // ---- grid ----

  const showingResults = search.results !== null;
  const items: GridItem[] = useMemo(
    () => (search.results !== null ? search.results.map(gridItemFromResult) : list.files.map(gridItemFromFile)),
    [search.results, list.files],
  );
  const ids = useMemo(() => items.map((i) => i.id), [items]);
  const selection = useTileSelection(ids, JSON.stringify([f.browseKey, f.timelineMode, search.query]));
  const loading = list.loading || search.loading;
  const moreAvailable = showingResults ? search.moreAvailable : list.moreAvailable;
  const moreError = showingResults ? search.moreError : list.moreError;

  const loadMore = () => {
    if (loading) return;
    if (showingResults) search.loadMore();
    else list.loadNext();
  };
  // The sentinel asks only while no request for more has failed; after a failure the user asks.
  const loadMoreSeen = () => {
    if (moreError === null) loadMore();
  };
  const lightbox = useLightboxStepping({ openId: lightboxId, setOpenId: setLightboxId, ids, loading, moreAvailable, loadMore, moreError });

  const openTile = async (index: number) => {
    const item = items[index];
    if (!item) return;
    if (isHeic(item)) {
      const native = await tryNativeHeicPreview(item);
      if (native.shown) return;
    }
    setLightboxId(item.id);
  };

  // Tiles get one stable set of handlers, so scrolling renders only the tiles that appear.
  const tileActionsRef = useRef<TileActions>({ click: () => {}, toggle: () => {}, contextMenu: () => {} });
  tileActionsRef.current = {
    click: (e: MouseEvent, index: number) => {
      if (e.shiftKey || e.ctrlKey || e.metaKey) selection.toggle(index, e.shiftKey);
      else if (selection.mode) selection.toggle(index, false);
      else void openTile(index);
    },
    toggle: (index) => selection.toggle(index, false),
    contextMenu: (at, id) => setContextMenu({ ...at, id, targetIds: contextTargets(selection.selected, id) }),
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
  const browseById = useMemo(() => new Map(list.files.map((file) => [file.id, file])), [list.files]);

  // ---- the user's place ----

  // The browse list's place, noted while it is shown: a search's results start at
  // the top, and clearing the search, coming back to the page and closing the
  // lightbox bring the user back.
  const browsePlace = useRef<GridPlace | null>(returning?.place ?? null);
  const placeWatch = useRef({ showingResults, restorePending: returning !== null });
  placeWatch.current.showingResults = showingResults;
  useEffect(() => {
    const box = scrollRef.current;
    if (!box) return;
    const note = () => {
      if (placeWatch.current.showingResults || placeWatch.current.restorePending) return;
      browsePlace.current = grid.current?.place() ?? browsePlace.current;
    };
    box.addEventListener('scroll', note, { passive: true });
    return () => box.removeEventListener('scroll', note);
  }, []);
  const keep = useRef({ browseKey: f.browseKey, rows: 0 });
  keep.current = { browseKey: f.browseKey, rows: list.files.length };
  useEffect(
    () => () => {
      keptPlace = { ...keep.current, place: browsePlace.current };
    },
    [],
  );
  // Back on the page: once the rows are in, the place they were at.
  useLayoutEffect(() => {
    if (!placeWatch.current.restorePending || list.loading || showingResults) return;
    placeWatch.current.restorePending = false;
    if (browsePlace.current) grid.current?.restore(browsePlace.current);
  }, [list.loading, showingResults]);
  // A new search's results start at the top; the browse list comes back where it was.
  useLayoutEffect(() => {
    if (resultsShown > 0 && scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [resultsShown]);
  const wasShowingResults = useRef(showingResults);
  useLayoutEffect(() => {
    const was = wasShowingResults.current;
    wasShowingResults.current = showingResults;
    if (was && !showingResults && browsePlace.current) grid.current?.restore(browsePlace.current);
  }, [showingResults]);

  // ---- focus that would be lost with its element ----

  // A tile to focus once the grid shows it (the next one after a removal).
  const focusNext = useRef<number | null>(null);
  useLayoutEffect(() => {
    const id = focusNext.current;
    focusNext.current = null;
    if (id !== null) grid.current?.focusKey(id);
  }, [items]);

  // Closing the lightbox brings the last file it showed into view, with the focus on its tile.
  const lastViewed = useRef<number | null>(null);
  useLayoutEffect(() => {
    if (lightboxId !== null) {
      lastViewed.current = lightboxId;
      return;
    }
    const id = lastViewed.current;
    lastViewed.current = null;
    if (id !== null) grid.current?.focusKey(id);
  }, [lightboxId]);

  // Removed files leave what is shown; nothing is reloaded. Focus on a removed
  // tile, or on a toolbar that goes with the selection, moves to the next tile.
  const dropRemoved = (removedIds: readonly number[]) => {
    if (removedIds.length === 0) return;
    const gone = new Set(removedIds);
    const active = document.activeElement;
    const focusedId = tileIdOf(active);
    const toolbarGoes = active?.closest('[data-testid="selection-toolbar"]') != null && selection.selected.every((id) => gone.has(id));
    if (focusLost() || toolbarGoes || (focusedId !== null && gone.has(focusedId))) {
      const from = focusedId !== null && gone.has(focusedId) ? ids.indexOf(focusedId) : Math.min(...removedIds.map((id) => ids.indexOf(id)).filter((i) => i >= 0));
      if (Number.isFinite(from) && from >= 0) {
        focusNext.current = ids.slice(from).find((id) => !gone.has(id)) ?? ids.slice(0, from).reverse().find((id) => !gone.has(id)) ?? null;
      }
    }
    list.dropRows(gone);
    search.dropResults(removedIds);
    selection.drop(removedIds);
  };

  const closeDuplicates = () => {
    setDuplicatesOpen(false);
    list.reloadInPlace();
  };

  // The export dialog closed with its opener gone (the toolbar left with the exported
  // selection): focus goes to the first exported tile still shown, else the selection control.
  const exportedFocus = useRef<readonly number[] | null>(null);
  useLayoutEffect(() => {
    const wanted = exportedFocus.current;
    if (exportRequest !== null || wanted === null) return;
    exportedFocus.current = null;
    if (!focusLost()) return;
    const id = wanted.find((x) => byId.has(x));
    if (id !== undefined && grid.current?.focusKey(id)) return;
    document.querySelector<HTMLElement>('[data-testid="select-mode"]:not([disabled]), [data-testid="select-cancel"]')?.focus();
  }, [exportRequest, byId]);

  const startExport = (targetIds: readonly number[]) => {
    const chosen = targetIds.map((id) => byId.get(id)).filter((x): x is GridItem => x !== undefined);
    setExportRequest({ ids: [...targetIds], files: chosen });
  };

  // ---- texts ----

  // What failed is said; its empty list is never shown as an answer.
  const readFailure = !queryEmpty
    ? search.error !== null
      ? t('search.failed', { error: search.error })
      : null
    : list.error !== null
      ? t('common:error.loadFailed', { error: list.error })
      : null;
  const count = counterText({ failed: readFailure !== null, empty: items.length === 0, results: search.results?.length ?? null, screenshotFilter, mediaFilter, total: list.total });
  const busyText = !queryEmpty && search.loading ? t('search.searching') : queryEmpty && list.refreshing ? t('filter.updating') : null;

  const duplicateDevice = deviceFilter === 'all' ? {} : {
    deviceId: deviceFilter,
    deviceName: deviceFilter === 'null' ? t('filter.thisComputer') : (() => {
      const d = f.devices.find((x) => x.id === deviceFilter);
      // An unknown phone has no name to show; the review then says "the selected device".
      return d ? deviceLabel(d) : undefined;
    })(),
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="library-page">
      <LibraryHeader
        f={f}
        search={search}
        status={status}
        selection={selection}
        timeline={timeline}
        itemCount={items.length}
        counter={count ? t(count.key, { count: count.count }) : ''}
        busyText={busyText}
        onFindDuplicates={() => setDuplicatesOpen(true)}
      />
      <LibraryGrid
        f={f}
        status={status}
        selection={selection}
        items={items}
        query={search.query}
        showingResults={showingResults}
        loading={loading}
        refreshing={list.refreshing}
        readFailure={readFailure}
        moreAvailable={moreAvailable}
        loadMore={loadMoreSeen}
        moreError={moreError}
        retryMore={loadMore}
        scrollRef={scrollRef}
        gridRef={grid}
        tileActions={tileActions}
      />

      {selection.selected.length > 0 && (
        <SelectionToolbar
          count={selection.selected.length}
          clearLabel={t('select.clear')}
          onClear={selection.clear}
          actions={[
            { id: 'export', label: t('export.menuAction'), variant: 'primary', onClick: () => startExport(selection.selected) },
            { id: 'delete', label: t('delete.menuAction'), variant: 'danger', onClick: () => setRemovalIds([...selection.selected]) },
          ]}
        />
      )}

      {contextMenu && (
        <TileContextMenu
          menu={contextMenu}
          target={contextMenu.targetIds.length === 1 ? byId.get(contextMenu.targetIds[0]!) : undefined}
          // An audio file is never a screenshot: its marking is not offered.
          screenshotTargets={contextMenu.targetIds.flatMap((id) => {
            const known = byId.get(id) ?? browseById.get(id);
            return known && mediaKind(known) === 'audio' ? [] : [{ id, mark: browseById.get(id)?.isScreenshotLike }];
          })}
          onClose={() => setContextMenu(null)}
          onExport={startExport}
          onScreenshotFix={setScreenshotFix}
          onRemove={setRemovalIds}
        />
      )}

      {exportRequest && (
        <ExportDialogMount
          source="library"
          fileIds={exportRequest.ids}
          files={exportRequest.files}
          searchQuery={search.query}
          onClose={() => {
            exportedFocus.current = exportRequest.ids;
            setExportRequest(null);
          }}
          onExported={selection.drop}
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
            if (ok) list.reloadInPlace();
          }}
        />
      )}
      {duplicatesOpen && (
        <ModalLayer asked onEscape={closeDuplicates}>
          <div className="fixed inset-0 z-[60] bg-black/50" role="dialog" aria-modal="true">
            <FindDuplicatesReview {...duplicateDevice} onClose={closeDuplicates} />
          </div>
        </ModalLayer>
      )}
      {lightbox.index !== null && lightbox.index >= 0 && (
        <ModalLayer asked onEscape={lightbox.close} onKey={lightbox.keys}>
          <Lightbox
            files={items}
            index={lightbox.index}
            gemmaEnabled={search.advancedModel?.enabled ?? false}
            hasMore={moreAvailable}
            onClose={lightbox.close}
            onPrev={lightbox.prev}
            onNext={lightbox.next}
            pastEndFailure={lightbox.pastEndFailure}
          />
        </ModalLayer>
      )}
    </div>
  );
}
