// Views that load their code on first use, so the start evaluates only the frame.
import { Suspense, lazy, useState, type ComponentType, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Spinner } from './Spinner';

export interface LazyView<P extends object> {
  (props: P): ReactNode;
  /** Starts loading the code without showing anything; the same load serves the first render. */
  preload: () => Promise<void>;
}

export interface LazyViewOptions {
  /** Shown while the code loads; nothing by default (dialogs and panels appear when ready). */
  fallback?: ReactNode;
  /** For the log line when loading fails. */
  name: string;
}

/**
 * A component whose code is fetched the first time it is shown (or preloaded).
 * Once loaded it renders at once, with no fallback on later mounts. A failed
 * load shows a notice in its place, and the next mount loads again.
 */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>, options: LazyViewOptions): LazyView<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;

  const fetchCode = (): Promise<ComponentType<P>> => {
    pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    );
    return pending;
  };

  // A fresh lazy component per mount that finds the code missing: React keeps a
  // lazy component's outcome for good, and a failed load must be tried again.
  const makeLazy = () =>
    lazy(() =>
      fetchCode().then(
        (component) => ({ default: component }),
        (error: unknown) => {
          console.warn(`[lazy] could not load ${options.name}:`, error);
          return { default: LoadFailed as ComponentType<P> };
        },
      ),
    );

  function View(props: P) {
    // Fixed for the life of this mount, so finishing the load never remounts what it shows.
    const [{ Inner, waits }] = useState(() =>
      loaded ? { Inner: loaded, waits: false } : { Inner: makeLazy() as unknown as ComponentType<P>, waits: true },
    );
    if (!waits) return <Inner {...props} />;
    return (
      <Suspense fallback={options.fallback ?? null}>
        <Inner {...props} />
      </Suspense>
    );
  }
  View.displayName = `Lazy(${options.name})`;
  View.preload = () =>
    fetchCode().then(
      () => undefined,
      () => undefined,
    );
  return View;
}

/** The fallback of a routed page: inside the frame, so the sidebar stays usable. */
export function PageLoading() {
  const { t } = useTranslation();
  return (
    <div className="flex h-full items-center justify-center" role="status" aria-label={t('state.loading')} data-testid="page-loading" data-page-loading>
      <Spinner size={28} />
    </div>
  );
}

/** In place of a view whose code could not be fetched; the catalogues are in the main bundle. */
function LoadFailed() {
  const { t } = useTranslation();
  return (
    <div role="alert" data-testid="view-load-failed" className="m-4 rounded-lg border border-border bg-surface p-4 text-sm text-text-primary">
      <p>{t('viewLoadFailed.text')}</p>
      <button
        type="button"
        className="mt-3 rounded-md bg-accent px-3 py-1.5 text-white hover:bg-accent-hover"
        onClick={() => window.location.reload()}
      >
        {t('viewLoadFailed.reload')}
      </button>
    </div>
  );
}
