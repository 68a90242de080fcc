import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import './i18n';
import './stores/appStore';
import { callShell, isInShell } from './shell/bridge';

// Interim page until the boot screen lands: proves the shell serves the
// embedded build and that the command channel round-trips.
function Placeholder() {
  const [port, setPort] = useState<string>('…');
  useEffect(() => {
    if (!isInShell()) {
      setPort('not in shell');
      return;
    }
    callShell<number>('get_backend_port')
      .then((p) => setPort(String(p)))
      .catch((e: unknown) => setPort(`error: ${String(e)}`));
  }, []);
  return (
    <main className="p-8">
      <h1 className="text-2xl font-semibold">Tovrin Sync AI</h1>
      <p data-testid="backend-port">Server port: {port}</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
