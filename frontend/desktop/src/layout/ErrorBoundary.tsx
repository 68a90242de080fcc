import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation } from 'react-router-dom';
import { sendClientErrorReport } from '../boot/ClientErrorReporter';

/** Sends a render error to the server like an uncaught one; React keeps caught errors off window.onerror. */
export function reportRenderError(error: unknown, info?: ErrorInfo): void {
  const err = error instanceof Error ? error : new Error(String(error));
  const stack = err.stack ?? info?.componentStack ?? undefined;
  sendClientErrorReport({ message: err.message || 'Unknown error', ...(stack ? { stack } : {}), source: 'window.onerror', url: location.href });
}

interface BoundaryProps {
  children: ReactNode;
  /** What stands in for the children after a failure; `retry` renders them again. */
  fallback: (retry: () => void) => ReactNode;
  /** A new value clears a caught failure, so leaving the page and coming back starts afresh. */
  resetKey?: unknown;
}

interface BoundaryState {
  failed: boolean;
  key: unknown;
}

/** Keeps a render failure inside its own part of the window. */
export class ErrorBoundary extends Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { failed: false, key: this.props.resetKey };

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    return Object.is(props.resetKey, state.key) ? null : { failed: false, key: props.resetKey };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[App] a view failed to render:', error);
    reportRenderError(error, info);
  }

  private retry = () => this.setState({ failed: false });

  render(): ReactNode {
    return this.state.failed ? this.props.fallback(this.retry) : this.props.children;
  }
}

function FailureNotice({ retry, compact }: { retry: () => void; compact: boolean }) {
  const { t } = useTranslation('common');
  return (
    <div
      role="alert"
      data-testid={compact ? 'panel-error' : 'page-error'}
      className={compact ? 'flex items-center gap-3 rounded-md border border-border p-3 text-sm' : 'flex h-full flex-col items-center justify-center gap-3 p-8 text-center'}
    >
      <p className="text-text-secondary">{t('pageError.message')}</p>
      <button
        type="button"
        data-testid={compact ? 'panel-error-retry' : 'page-error-retry'}
        onClick={retry}
        className="rounded-md bg-accent px-3 py-1.5 text-sm font-medium text-white hover:opacity-90"
      >
        {t('pageError.retry')}
      </button>
    </div>
  );
}

/** The page area's boundary; a new route starts without the old failure. */
export function PageBoundary({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  return (
    <ErrorBoundary resetKey={pathname} fallback={(retry) => <FailureNotice retry={retry} compact={false} />}>
      {children}
    </ErrorBoundary>
  );
}

/** A panel that loads on its own fails on its own. */
export function PanelBoundary({ children, resetKey }: { children: ReactNode; resetKey?: unknown }) {
  return (
    <ErrorBoundary resetKey={resetKey} fallback={(retry) => <FailureNotice retry={retry} compact />}>
      {children}
    </ErrorBoundary>
  );
}

/** For parts of the frame: on failure they step aside instead of taking the window with them. */
export function QuietBoundary({ children }: { children: ReactNode }) {
  return <ErrorBoundary fallback={() => null}>{children}</ErrorBoundary>;
}
