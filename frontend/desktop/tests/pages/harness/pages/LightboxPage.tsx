import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { EditorOverlays } from '../../../../src/features/editors/EditorOverlays';
import { LibraryPage } from '../../../../src/features/library/LibraryPage';

// Where the lightbox's settings links lead.
function SettingsStandIn() {
  const l = useLocation();
  return <p data-testid="settings-location">{l.pathname + l.search}</p>;
}

/** The library page with its real views, as the app mounts it. */
export const LightboxHarnessPage = () => (
  <div className="bg-background" style={{ height: '100vh' }}>
    <MemoryRouter initialEntries={['/library']}>
      <Routes>
        <Route
          path="/library"
          element={
            <>
              <LibraryPage />
              <EditorOverlays />
            </>
          }
        />
        <Route path="/settings" element={<SettingsStandIn />} />
      </Routes>
    </MemoryRouter>
  </div>
);
