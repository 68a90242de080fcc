import { useEffect } from 'react';
import { Link, MemoryRouter, Route, Routes } from 'react-router-dom';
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
      <p data-testid="stub-lightbox-file" data-id={files[index]?.id}>
        {files[index]?.filename}
      </p>
      <button type="button" onClick={onNext}>
        next
      </button>
      <button type="button" data-testid="stub-lightbox-close" onClick={onClose}>
        close
      </button>
    </div>
  );
}

function StubExport({ fileIds, files, searchQuery, onClose, onExported }: ExportDialogMountProps) {
  return (
    <div data-testid="stub-export" className="fixed inset-0 z-50 bg-black/80 p-8 text-white">
      <p data-testid="stub-export-ids">{fileIds.join(',')}</p>
      <p data-testid="stub-export-files">{files.map((f) => f.filename).join(',')}</p>
      <p data-testid="stub-export-query">{searchQuery}</p>
      <button type="button" data-testid="stub-export-close" onClick={onClose}>
        close
      </button>
      <button
        type="button"
        data-testid="stub-export-done"
        onClick={() => {
          onExported(fileIds);
          onClose();
        }}
      >
        exported
      </button>
    </div>
  );
}

function Frame({ start }: { start: string }) {
  useEffect(() => useDevicesStore.getState().startPolling(), []);
  return (
    <div className="flex flex-col bg-background" style={{ height: '100vh' }}>
      <WithStandIns of={{ Lightbox: StubLightbox, ExportDialogMount: StubExport }}>
        <MemoryRouter initialEntries={[start]}>
          {/* The way to another page and back, as the sidebar gives it. */}
          <nav className="flex gap-2 text-xs">
            <Link to="/library" data-testid="harness-to-library">
              Library
            </Link>
            <Link to="/collections" data-testid="harness-to-collections">
              Collections
            </Link>
          </nav>
          <div className="min-h-0 flex-1">
            <Routes>
              <Route path="/library" element={<LibraryPage />} />
              <Route path="/collections" element={<CollectionsPage />} />
            </Routes>
          </div>
        </MemoryRouter>
      </WithStandIns>
    </div>
  );
}

export const LibraryHarnessPage = () => <Frame start="/library" />;
export const CollectionsHarnessPage = () => <Frame start="/collections" />;
