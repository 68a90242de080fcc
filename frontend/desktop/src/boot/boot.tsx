import { createRoot, type Root } from 'react-dom/client';
import { App } from '../App';
import i18n, { loadPageCatalogues } from '../i18n';
import { preloadRoute } from '../routes';
import { BackendErrorScreen } from './BackendErrorScreen';
import { StartScreen } from './StartScreen';
import { isBackendStartupError, waitForBackend, type HeldPort } from './startupGate';

// Read when shown: the language is set up before the first frame.
export const firstStatusText = () => i18n.t('common:boot.status.starting');
export const retryStatusText = () => i18n.t('common:boot.status.retrying');

/**
 * The shell opens the page as /index.html; the routes know it as "/". Rewritten
 * in place so that reloads and history keep working.
 */
export function normalizeEntryPath(): void {
  if (location.pathname === '/index.html') {
    history.replaceState(history.state, '', `/${location.search}${location.hash}`);
  }
}

/** Start screen, then the app or the error screen, all in one root. */
export function bootInterface(container: HTMLElement): Root {
  const root = createRoot(container);
  const showStatus = (text: string) => root.render(<StartScreen text={text} />);
  // The app once the gate has passed and the pages' texts (loading since the start) are in;
  // a failed load of them is shown like a failed gate, and the retry loads them again.
  const run = async () => {
    await waitForBackend(() => undefined, showStatus);
    await loadPageCatalogues();
    root.render(<App />);
  };

  type Shown = { reason: string; busy: boolean; held: HeldPort | null | undefined };
  const showError = (error: unknown, retryFailed: boolean, previous?: Shown) => {
    const reason = previous?.reason ?? (error instanceof Error ? error.message : String(error));
    const busy = previous?.busy ?? (isBackendStartupError(error) ? error.busy : false);
    const held = previous ? previous.held : isBackendStartupError(error) ? error.held : undefined;
    const retry = async () => {
      showStatus(retryStatusText());
      try {
        await run();
      } catch (e) {
        showError(e, true, { reason, busy, held });
        throw e;
      }
    };
    root.render(<BackendErrorScreen key={retryFailed ? 'again' : 'first'} reason={reason} held={held} busy={busy} retry={retry} retryFailed={retryFailed} />);
  };

  showStatus(firstStatusText());
  // The page being opened and the pages' texts load alongside the gate, which waits for neither.
  preloadRoute(location.pathname);
  loadPageCatalogues().catch(() => undefined);
  run().catch((e: unknown) => showError(e, false));
  return root;
}
