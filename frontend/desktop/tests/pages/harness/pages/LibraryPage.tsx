import { useEffect } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { CollectionsPage } from '../../../../src/features/collections/CollectionsPage';
import { LibraryPage } from '../../../../src/features/library/LibraryPage';
import type { ExportDialogMountProps } from '../../../../src/features/export/ExportDialogMount';
import type { LightboxProps } from '../../../../src/features/lightbox/Lightbox';
import { useDevicesStore } from '../../../../src/stores/devicesStore';
import { WithStandIns } from '../../../unit/standIns';

// Stand-ins for the lightbox and the export dialog: they show what the page hands them.
function StubLightbox({ files, index, onClose, onNext }: LightboxProps) {
  return (
    <div data-testid="stub-lightbox" className="fixed inset-0 z-50 bg-black/80 p-8 text-white">
      <p data-testid="stub-lightbox-file">{files[index]?.filename}</p>
      <button type="button" onClick={onNext}>
        next
      </button>
      <button type="button" data-testid="stub-lightbox-close" onClick={onClose}>
        close
      </button>
    </div>
  );
}

function StubExport({ fileIds, files, searchQuery, onClose }: ExportDialogMountProps) {
  return (
    <div data-testid="stub-export" className="fixed inset-0 z-50 bg-black/80 p-8 text-white">
      <p data-testid="stub-export-ids">{fileIds.join(',')}</p>
      <p data-testid="stub-export-files">{files.map((f) => f.filename).join(',')}</p>
      <p data-testid="stub-export-query">{searchQuery}</p>
      <button type="button" data-testid="stub-export-close" onClick={onClose}>
        close
      </button>
    </div>
  );
}

function Frame({ start }: { start: string }) {
  useEffect(() => useDevicesStore.getState().startPolling(), []);
  return (
    <div className="bg-background" style={{ height: '100vh' }}>
      <WithStandIns of={{ Lightbox: StubLightbox, ExportDialogMount: StubExport }}>
        <MemoryRouter initialEntries={[start]}>
          <Routes>
            <Route path="/library" element={<LibraryPage />} />
            <Route path="/collections" element={<CollectionsPage />} />
          </Routes>
        </MemoryRouter>
      </WithStandIns>
    </div>
  );
}

export const LibraryHarnessPage = () => <Frame start="/library" />;
export const CollectionsHarnessPage = () => <Frame start="/collections" />;
