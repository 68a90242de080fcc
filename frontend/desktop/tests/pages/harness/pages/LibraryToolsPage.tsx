import { useEffect } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { LibraryPage } from '../../../../src/features/library/LibraryPage';
import { useDevicesStore } from '../../../../src/stores/devicesStore';

// The library page with its real export, selection, duplicate, removal and screenshot views.
export function LibraryToolsPage() {
  useEffect(() => useDevicesStore.getState().startPolling(), []);
  return (
    <div className="bg-background" style={{ height: '100vh' }}>
      <MemoryRouter initialEntries={['/library']}>
        <Routes>
          <Route path="/library" element={<LibraryPage />} />
        </Routes>
      </MemoryRouter>
    </div>
  );
}
