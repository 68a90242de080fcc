import { useEffect, useState } from 'react';
import { BrowserRouter, Route, Routes } from 'react-router-dom';
import { QuitOverlay } from './boot/QuitOverlay';
import { EditorOverlays } from './features/editors/EditorOverlays';
import './features/export/registerLibraryMounts';
import { PairingManager } from './features/pairing/PairingManager';
import { AppShell } from './layout/AppShell';
import { blockWebContextMenu } from './layout/contextMenu';
import { ActivityPage } from './pages/ActivityPage';
import { ChatPage } from './pages/ChatPage';
import { CollectionsPage } from './pages/CollectionsPage';
import { DevicesPage } from './pages/DevicesPage';
import { LibraryPage } from './pages/LibraryPage';
import { MapPage } from './pages/MapPage';
import { PeoplePage } from './pages/PeoplePage';
import { SettingsPage } from './pages/SettingsPage';
import { SyncHistoryPage } from './pages/SyncHistoryPage';
import { SyncPage } from './pages/SyncPage';
import { SystemNotifications } from './shell/SystemNotifications';
import { isInShell, onShellEvent } from './shell/bridge';

export function AppRoutes() {
  return (
    <Routes>
      <Route element={<AppShell />}>
        <Route index element={<ActivityPage />} />
        <Route path="activity" element={<ActivityPage />} />
        <Route path="sync-history" element={<SyncHistoryPage />} />
        <Route path="devices" element={<DevicesPage />} />
        <Route path="library" element={<LibraryPage />} />
        <Route path="chat" element={<ChatPage />} />
        <Route path="people" element={<PeoplePage />} />
        <Route path="map" element={<MapPage />} />
        <Route path="collections" element={<CollectionsPage />} />
        <Route path="sync" element={<SyncPage />} />
        <Route path="settings" element={<SettingsPage />} />
      </Route>
    </Routes>
  );
}

/** Covers the window once the shell says it is quitting; never hidden again. */
export function useQuitting(): boolean {
  const [quitting, setQuitting] = useState(false);
  useEffect(() => {
    if (!isInShell()) return;
    let disposed = false;
    let unlisten: (() => void) | null = null;
    onShellEvent('app:quitting', () => setQuitting(true)).then(
      (stop) => {
        if (disposed) stop();
        else unlisten = stop;
      },
      (e: unknown) => console.warn('[App] failed to install quit overlay listener:', e),
    );
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);
  return quitting;
}

export function App() {
  const quitting = useQuitting();
  useEffect(() => blockWebContextMenu(), []);
  return (
    <BrowserRouter>
      <SystemNotifications />
      <PairingManager />
      <AppRoutes />
      {/* The editor pickers, dialogs and toast live as long as the library page. */}
      <Routes>
        <Route path="/library" element={<EditorOverlays />} />
        <Route path="*" element={null} />
      </Routes>
      {quitting && <QuitOverlay />}
    </BrowserRouter>
  );
}
