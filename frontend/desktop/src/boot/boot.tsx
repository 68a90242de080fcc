import { createRoot, type Root } from 'react-dom/client';
import { App } from '../App';
import i18n, { currentLanguage, loadPageTexts } from '../i18n';
import { preloadRoute } from '../routes';
import { BackendErrorScreen, type StartFailure } from './BackendErrorScreen';
import { StartScreen } from './StartScreen';
import { isBackendStartupError, waitForBackend, type HeldPort } from './startupGate';

// Read when shown: the language is set up before the first frame.
export const firstStatusText = () => i18n.t('common:boot.status.starting');
export const retryStatusText = () => i18n.t('common:boot.status.retrying');

/** The window's texts did not arrive; the server has nothing to do with it. */
class PageTextsError extends Error {}

function failureOf(error: unknown): StartFailure {
  if (error instanceof PageTextsError) return 'texts';
  return isBackendStartupError(error) && error.tokenRefused ? 'tokenRefused' : 'server';
}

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
  // The window's language only; another is loaded when the user switches to it.
  const pageTexts = () =>
    loadPageTexts(currentLanguage()).catch((e: unknown) => {
      console.warn('[boot] page texts failed to load:', e);
      throw new PageTextsError(e instanceof Error ? e.message : String(e));
    });
  const showApp = async () => {
    await pageTexts();
    root.render(<App />);
  };
  // The app once the gate has passed and the window's texts (loading since the start) are in.
  const run = async () => {
    await waitForBackend(() => undefined, showStatus);
    await showApp();
  };

  type Shown = { reason: string; failure: StartFailure; busy: boolean; held: HeldPort | null | undefined };
  const showError = (error: unknown, retryFailed: boolean, previous?: Shown) => {
    const reason = previous?.reason ?? (error instanceof Error ? error.message : String(error));
    const failure = previous?.failure ?? failureOf(error);
    const busy = previous?.busy ?? (isBackendStartupError(error) ? error.busy : false);
    const held = previous ? previous.held : isBackendStartupError(error) ? error.held : undefined;
    const retry = async () => {
      showStatus(retryStatusText());
      try {
        // Texts that failed are loaded again; the gate, which passed, is not run again.
        await (failure === 'texts' ? showApp() : run());
      } catch (e) {
        showError(e, true, { reason, failure, busy, held });
        throw e;
      }
    };
    root.render(
      <BackendErrorScreen
        key={retryFailed ? 'again' : 'first'}
        reason={reason}
        failure={failure}
        held={held}
        busy={busy}
        retry={retry}
        retryFailed={retryFailed}
      />,
    );
  };

  showStatus(firstStatusText());
  // The page being opened and the window's texts (which index.html asked for beside the main
  // script) load alongside the gate, which waits for neither.
  preloadRoute(location.pathname);
  loadPageTexts(currentLanguage()).catch(() => undefined);
  run().catch((e: unknown) => showError(e, false));
  return root;
}
