// The open place or cluster and its files: paging, order, and the grid's modes.
// Each opening replaces the reads of the one before; their answers are dropped.
import { useCallback, useEffect, useState } from 'react';
import { useLatest } from '../../api/useRequest';
import { MAP_RESET_EVENT } from '../../layout/Sidebar';
import type { MapFileSummary } from '../export/ExportDialogMount';
import { loadSelectionPage } from './api';
import { PAGE_SIZE, sameId, type FileOrder, type MapCluster, type MapFile } from './model';
import type { PlaceRow } from './placeListModel';
import { keepSelection, type Selection } from './selectionModel';
import type { MapDataState } from './useMapData';

export function useMapSelection({ places, messageOf, setError }: MapDataState, language: string) {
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
  const [viewerIndex, setViewerIndex] = useState<number | null>(null);
  const [exportDialog, setExportDialog] = useState<{ ids: number[]; files: MapFileSummary[] } | null>(null);
  // The selection's pages, and the whole list an export asks for.
  const pages = useLatest('[map] files failed');
  const exportRead = useLatest('[map] location export failed');
  // One "Load more" at a time.
  const [loadingMore, setLoadingMore] = useState(false);
  const nextGeneration = useCallback(() => {
    pages.cancel();
    exportRead.cancel();
    setLoadingMore(false);
  }, [pages, exportRead]);

  const resetModes = useCallback(() => {
    setOrder('newest');
    setSelecting(false);
    setPicked(new Set());
    setExportDialog(null);
    setViewerIndex(null);
    setCoverMode(false);
  }, []);

  const loadFirstPage = (sel: Selection, fileOrder: FileOrder) => {
    setFilesLoaded(false);
    void pages.run((signal) => loadSelectionPage(sel, 0, fileOrder, language, signal), {
      ok: (page) => {
        setFilesLoaded(true);
        setFiles(page);
        setHasMore(page.length === PAGE_SIZE);
        setError(null);
      },
      fail: (_text, e) => {
        setFiles([]);
        setHasMore(false);
        setError(messageOf(e));
      },
    });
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
    resetModes();
    setGridOpen(false);
    setFiles([]);
    setHasMore(false);
    setSelection(null);
  }, [nextGeneration, resetModes]);

  useEffect(() => {
    const onReset = () => closeSelection();
    window.addEventListener(MAP_RESET_EVENT, onReset);
    return () => window.removeEventListener(MAP_RESET_EVENT, onReset);
  }, [closeSelection]);

  useEffect(() => {
    const next = keepSelection(selection, places);
    if (next === 'keep') return;
    if (next === null) closeSelection();
    else setSelection(next);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a new place list can make the selection stale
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

  const changeOrder = (next: FileOrder) => {
    if (!selection) return;
    setOrder(next);
    setViewerIndex(null);
    nextGeneration();
    loadFirstPage(selection, next);
  };

  const loadMore = () => {
    if (!selection || loadingMore) return;
    setLoadingMore(true);
    void pages.run((signal) => loadSelectionPage(selection, files.length, order, language, signal), {
      ok: (page) => {
        setFiles((f) => [...f, ...page]);
        setHasMore(page.length === PAGE_SIZE);
        setLoadingMore(false);
      },
      fail: (_text, e) => {
        setError(messageOf(e));
        setLoadingMore(false);
      },
    });
  };

  return {
    selection,
    setSelection,
    gridOpen,
    filesLoaded,
    files,
    hasMore,
    order,
    selecting,
    setSelecting,
    picked,
    setPicked,
    coverMode,
    setCoverMode,
    viewerIndex,
    setViewerIndex,
    exportDialog,
    setExportDialog,
    exportRead,
    loadingMore,
    openRow,
    openMarker,
    closeSelection,
    changeOrder,
    loadMore,
  };
}

export type MapSelectionState = ReturnType<typeof useMapSelection>;
