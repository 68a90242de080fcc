import { useEffect } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { FindDuplicatesReview } from '../../../../src/features/duplicates/FindDuplicatesReview';
import { RemovalMount, ScreenshotCorrectionMount, TrashFailureNotice } from '../../../../src/features/duplicates/removal';
import { ExportDialogMount } from '../../../../src/features/export/ExportDialogMount';
import { SelectionToolbar } from '../../../../src/features/export/SelectionToolbar';
import { LibraryPage } from '../../../../src/features/library/LibraryPage';
import type { LibraryMounts } from '../../../../src/features/library/mounts';
import { useDevicesStore } from '../../../../src/stores/devicesStore';

// The library page with the export, selection, duplicate, removal and screenshot slots filled.
const MOUNTS: LibraryMounts = {
  ExportDialog: ExportDialogMount,
  SelectionToolbar,
  DuplicateReview: FindDuplicatesReview,
  Removal: RemovalMount,
  ScreenshotCorrection: ScreenshotCorrectionMount,
  TrashFailureNotice,
};

export function LibraryToolsPage() {
  useEffect(() => useDevicesStore.getState().startPolling(), []);
  return (
    <div className="bg-background" style={{ height: '100vh' }}>
      <MemoryRouter initialEntries={['/library']}>
        <Routes>
          <Route path="/library" element={<LibraryPage mounts={MOUNTS} />} />
        </Routes>
      </MemoryRouter>
    </div>
  );
}
