import { useEffect } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { CollectionsPage } from '../../../../src/features/collections/CollectionsPage';
import { LibraryPage } from '../../../../src/features/library/LibraryPage';
import type { ExportDialogMountProps, LibraryMounts, LightboxMountProps } from '../../../../src/features/library/mounts';
import { useDevicesStore } from '../../../../src/stores/devicesStore';

// Stand-ins for the slots that later features fill: they show what the page hands them.
function StubLightbox({ files, index, onClose, onNext }: LightboxMountProps) {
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

const MOUNTS: LibraryMounts = { Lightbox: StubLightbox, ExportDialog: StubExport };

function Frame({ start, mounts }: { start: string; mounts?: LibraryMounts }) {
  useEffect(() => useDevicesStore.getState().startPolling(), []);
  return (
    <div className="bg-background" style={{ height: '100vh' }}>
      <MemoryRouter initialEntries={[start]}>
        <Routes>
          <Route path="/library" element={<LibraryPage mounts={mounts} />} />
          <Route path="/collections" element={<CollectionsPage />} />
        </Routes>
      </MemoryRouter>
    </div>
  );
}

export const LibraryHarnessPage = () => <Frame start="/library" mounts={MOUNTS} />;
export const LibraryBarePage = () => <Frame start="/library" mounts={{}} />;
export const CollectionsHarnessPage = () => <Frame start="/collections" />;
