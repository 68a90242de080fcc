// Test-only entry: boots the client the way the startup gate will (port,
// token, then the server counts as ready) and shows one page per route.
import { createRoot } from 'react-dom/client';
import '../../../src/index.css';
import { currentLanguage, loadPageTexts } from '../../../src/i18n';
import '../../../src/stores/appStore';
import { initApiPort, initApiToken } from '../../../src/api/client';
import { markServerReady } from '../../../src/api/serverConfig';
import { installPageFocus } from '../../../src/components/pageFocus';
import { routes } from './routes';

// Page-wide behaviour the app's entry installs too.
installPageFocus();

async function boot() {
  const root = createRoot(document.getElementById('root')!);
  try {
    await initApiPort();
    await initApiToken();
    markServerReady();
    // As the app's start does before it draws a page: the window's language only.
    await loadPageTexts(currentLanguage());
  } catch (e) {
    root.render(<p data-testid="boot-error">{String(e)}</p>);
    return;
  }
  const name = location.pathname.replace(/^\/+|\/+$/g, '') || 'core';
  const Page = routes[name];
  root.render(Page ? <Page /> : <p data-testid="unknown-route">{name}</p>);
}

void boot();
