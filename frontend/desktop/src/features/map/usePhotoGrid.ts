// What the open selection's photo grid shows and does: month groups, title,
// covers, picking photos and handing them to the export dialog.
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureLine } from '../../api/errorText';
import { useAction } from '../../api/useRequest';
import type { MapFileSummary } from '../export/ExportDialogMount';
import { loadSelectionForExport, saveCityCover, savePlaceCover } from './api';
import { groupFilesByMonth, sameId, type MapFile } from './model';
import { filesLeft, gridTitle, selectedPlaceOf } from './selectionModel';
import type { MapDataState } from './useMapData';
import type { MapSelectionState } from './useMapSelection';

export const summaryOf = (f: MapFile): MapFileSummary => ({
  id: f.id,
  filename: f.filename,
  takenAt: f.takenAt,
  ingestedAt: f.ingestedAt,
  ...(f.mimeType ? { mimeType: f.mimeType } : {}),
  deviceId: f.deviceId,
});

export function usePhotoGrid(data: MapDataState, sel: MapSelectionState, language: string) {
  const { t } = useTranslation('map');
  const { places, clusters, setPlaces, setClusters, setError, messageOf } = data;
  const { selection, setSelection, files, order, selecting, setSelecting, picked, setPicked, coverMode, setCoverMode, setViewerIndex, setExportDialog, exportRead } = sel;
  const cover = useAction('[map] set cover failed', (error) => t('common:error.saveFailed', { error }));
  const [exportLoading, setExportLoading] = useState(false);

  const monthGroups = useMemo(() => groupFilesByMonth(files, order, language), [files, order, language]);
  const ordered = useMemo(() => monthGroups.flatMap((g) => g.files), [monthGroups]);

  const selectedPlace = selectedPlaceOf(selection, places);
  // A place, or a cluster with a city name, can have a cover.
  const coverable = selection?.kind === 'place' || (selection?.kind === 'cluster' && selection.cluster.label !== null);
  const title = gridTitle(selection, selectedPlace, clusters, files.length, (count) => t('geotaggedCluster', { count }));
  const remaining = filesLeft(selection, selectedPlace, files.length);

  const makeCover = async (fileId: number) => {
    if (!selection || cover.busy) return;
    if (fileId === selection.coverFileId) {
      setCoverMode(false);
      return;
    }
    await cover.run(
      async () => {
        if (selection.kind === 'place') {
          await savePlaceCover(selection.placeId, fileId);
          setPlaces((list) =>
            list.map((p) => (sameId(p.id, selection.placeId) ? { ...p, coverFileId: p.displayName === selection.name ? fileId : null } : p)),
          );
          return true;
        }
        if (selection.cluster.label === null) return false;
        const label = selection.cluster.label;
        await saveCityCover(label, fileId);
        setClusters((list) => list.map((c) => (c.label === label ? { ...c, coverFileId: fileId } : c)));
        return true;
      },
      {
        ok: (saved) => {
          if (!saved) return;
          setError(null);
          setSelection((s) => (s ? { ...s, coverFileId: fileId } : s));
          setCoverMode(false);
          setSelecting(false);
          setPicked(new Set());
        },
        fail: (_text, e) => setError(failureLine('save', e)),
      },
    );
  };

  const toggleCoverMode = () => {
    setSelecting(false);
    setPicked(new Set());
    setCoverMode((m) => !m);
  };

  const startSelecting = () => {
    setCoverMode(false);
    setSelecting(true);
  };

  const cancelSelecting = () => {
    setSelecting(false);
    setPicked(new Set());
  };

  const setAsCover = () => {
    if (!selecting || picked.size !== 1) {
      startSelecting();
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
    setExportLoading(true);
    try {
      await exportRead.run((signal) => loadSelectionForExport(selection, order, language, signal), {
        ok: (all) => setExportDialog({ ids: all.map((f) => f.id), files: all.map(summaryOf) }),
        fail: (_text, e) => setError(messageOf(e)),
      });
    } finally {
      setExportLoading(false);
    }
  };

  const exportSelected = () => {
    const chosen = ordered.filter((f) => picked.has(f.id));
    setExportDialog({ ids: chosen.map((f) => f.id), files: chosen.map(summaryOf) });
  };

  return {
    monthGroups,
    ordered,
    selectedPlace,
    coverable,
    gridTitle: title,
    remaining,
    coverBusy: cover.busy,
    exportLoading,
    toggleCoverMode,
    startSelecting,
    cancelSelecting,
    clearPicked: () => setPicked(new Set()),
    setAsCover,
    clickTile,
    exportAll,
    exportSelected,
  };
}

export type PhotoGridState = ReturnType<typeof usePhotoGrid>;
