import { useEffect, useState } from 'react';
import { BrowserRouter, Route, Routes } from 'react-router-dom';
import { QuitOverlay } from './boot/QuitOverlay';
import { PairingManager } from './features/pairing/PairingManager';
import { AppShell } from './layout/AppShell';
import { blockWebContextMenu } from './layout/contextMenu';
import { lazyView } from './components/lazyView';
import { ROUTE_PAGES } from './routes';
import { SystemNotifications } from './shell/SystemNotifications';
import { isInShell, onShellEvent } from './shell/bridge';

const EditorOverlays = lazyView(() => import('./features/editors/EditorOverlays').then((m) => m.EditorOverlays), {
  name: 'EditorOverlays',
});

export function AppRoutes() {
  return (
    <Routes>
      <Route element={<AppShell />}>
        {Object.entries(ROUTE_PAGES).map(([path, Page]) =>
          path === '' ? <Route key="index" index element={<Page />} /> : <Route key={path} path={path} element={<Page />} />,
        )}
      </Route>
    </Routes>
  );
}

/** Covers the window once the shell says it is quitting; never hidden again. */
export function useQuitting(): boolean {
  const [quitting, setQuitting] = useState(false);
  useEffect(() => {
    if (!isInShell()) return;
    // eslint-disable-next-line no-restricted-syntax -- ends a listener whose install finishes after the effect ended; no request's answer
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
