// The places map: loading in useMapData, the open place and its files in useMapSelection
// and usePhotoGrid, the drawn or live map in useLiveMap; the views take what they show.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { lazyView } from '../../components/lazyView';
import { blockWebContextMenu } from '../../layout/contextMenu';
import { MapFileViewer } from './MapFileViewer';
import { MapSidebar } from './MapSidebar';
import { MapSurface } from './MapSurface';
import { PhotoGrid } from './PhotoGrid';
import { useCityNames } from './useCityNames';
import { useLiveMap } from './useLiveMap';
import { useMapData } from './useMapData';
import { useMapSelection } from './useMapSelection';
import { usePhotoGrid } from './usePhotoGrid';
import { usePlaceList } from './usePlaceList';

// Loads on first use, in the chunk the export dialogs share.
const MapExportDialogMount = lazyView(() => import('../export/ExportDialogMount').then((m) => m.MapExportDialogMount), { name: 'MapExportDialogMount' });

export function MapPage() {
  const { i18n } = useTranslation('map');
  const language = i18n.resolvedLanguage ?? i18n.language;

  // Effects run in the order the hooks are called: keep it.
  useEffect(() => {
    blockWebContextMenu();
  }, []);
  const data = useMapData(language);
  const sel = useMapSelection(data, language);
  const grid = usePhotoGrid(data, sel, language);
  const { selection, gridOpen, viewerIndex, setViewerIndex, exportDialog, setExportDialog } = sel;
  const map = useLiveMap({ clusters: data.clusters, selection, loading: data.loading, loadedOnce: data.loadedOnce, gridOpen });
  const list = usePlaceList(data.places, data.clusters, selection, language);
  const names = useCityNames({ language, rows: list.rows, busy: data.busy, secondary: list.secondary, onInstalled: data.reloadNow });

  return (
    <div data-testid="map-page" className="flex h-full min-h-0 overflow-hidden" onContextMenu={(e) => e.preventDefault()}>
      <MapSidebar data={data} list={list} names={names} language={language} gridOpen={gridOpen} onClose={sel.closeSelection} onOpen={sel.openRow} />

      <div className="flex min-w-0 flex-1 flex-col">
        <MapSurface map={map} clusters={data.busy ? null : data.clusters} selection={selection} gridOpen={gridOpen} onMarker={sel.openMarker} />
        {gridOpen && selection && <PhotoGrid sel={{ ...sel, selection }} grid={grid} language={language} />}
      </div>

      {viewerIndex !== null && <MapFileViewer files={grid.ordered} index={viewerIndex} onIndex={setViewerIndex} onClose={() => setViewerIndex(null)} />}
      {exportDialog && <MapExportDialogMount source="library" fileIds={exportDialog.ids} files={exportDialog.files} onClose={() => setExportDialog(null)} />}
    </div>
  );
}
