import { useState } from 'react';
import { hostPlatform } from '../platform';
import { callShell, isInShell } from '../shell/bridge';

// Startup screens are English only.

const PORT = '(78(?:2[6-9]|3[0-6]))';
const PORT_PATTERNS = [
  new RegExp(`port\\s+${PORT}\\s+(?:is occupied|is already in use)`, 'i'),
  new RegExp(`All ports in range \\[${PORT}[\\u2013-]\\1\\] are in use`, 'i'),
  new RegExp(`(?:another copy|old development backend).*port\\s+${PORT}\\b`, 'is'),
];

/** The port the reason is about, when it is one of ours (7826 to 7836). */
export function portFromReason(reason: string): number | null {
  for (const re of PORT_PATTERNS) {
    const m = re.exec(reason);
    if (m?.[1]) return Number(m[1]);
  }
  return null;
}

export function isAnotherCopyReason(reason: string): boolean {
  const r = reason.toLowerCase();
  return r.includes('another copy of the tovrin sync server') || r.includes('old development backend');
}


export interface BackendErrorScreenProps {
  reason: string;
  busy: boolean;
  /** Runs the gate again; rejects when it fails again. */
  retry: () => Promise<void>;
  /** Shown again after a retry that failed. */
  retryFailed?: boolean;
}

const mono = (s: string) => <code className="font-mono">{s}</code>;

export function BackendErrorScreen({ reason, busy, retry, retryFailed = false }: BackendErrorScreenProps) {
  const [retrying, setRetrying] = useState(false);
  const [failed, setFailed] = useState(retryFailed);
  // Said under the button: a click that opens nothing must not look like nothing happened.
  const [folderError, setFolderError] = useState<string | null>(null);
  const inShell = isInShell();
  const port = portFromReason(reason);
  const anotherCopy = isAnotherCopyReason(reason);

  const onRetry = async () => {
    setRetrying(true);
    if (inShell) {
      try {
        await callShell('restart_backend');
      } catch (e) {
        console.warn('[BackendErrorScreen] restart_backend failed:', e);
        setRetrying(false);
        setFailed(true);
        return;
      }
    }
    // The boot replaces this screen: with the app, or with this screen again.
    retry().catch(() => {});
  };

  const openDataFolder = () => {
    setFolderError(null);
    callShell('open_data_folder').catch((e: unknown) => {
      console.warn('[BackendErrorScreen] open_data_folder failed:', e);
      setFolderError(`Could not open the data folder: ${e instanceof Error ? e.message : String(e)}`);
    });
  };
  const folderFailure = folderError !== null && (
    <p className="text-sm text-status-red" role="alert" data-testid="open-data-folder-failed">
      {folderError}
    </p>
  );

  const label = retrying ? 'Checking…' : port !== null ? 'Check Again' : 'Try Again';

  return (
    <div className="flex h-full items-center justify-center overflow-auto bg-background p-6" data-testid="backend-error-screen">
      <div className="flex w-full max-w-2xl flex-col items-center gap-4 text-center">
        <div className="text-5xl" aria-hidden="true">
          ⚠
        </div>
        <h1 className="text-2xl font-semibold text-text-primary" data-testid="backend-error-heading">
          {busy ? 'Backend is taking a while to start' : 'Backend failed to start'}
        </h1>
        <pre
          className="w-full whitespace-pre-wrap break-all rounded-md border border-border bg-surface p-3 text-left font-mono text-sm text-text-primary"
          data-testid="backend-error-reason"
        >
          {reason}
        </pre>
        {busy && (
          <p className="text-base text-text-secondary">
            This can happen on first launch with a large photo library while AI models finish loading. It usually resolves
            within a few minutes.
          </p>
        )}
        {!busy && port !== null && (
          <div className="w-full rounded-md border border-status-orange/40 bg-status-orange/10 p-4 text-left" data-testid="port-box">
            <p className="font-bold text-text-primary">Port {port} is already in use</p>
            <p className="mt-2 text-base text-text-secondary">
              {anotherCopy ? (
                <>
                  Stop the other Tovrin Sync server first. Then click <strong>Check Again</strong>.
                </>
              ) : (
                <>
                  Free port {port} or choose another port in Connection settings. Then click <strong>Check Again</strong>.
                </>
              )}{' '}
              Tovrin Sync AI does not start on another port because phones may connect to the wrong app.
            </p>
            <a className="mt-2 inline-block text-base text-accent hover:text-accent-hover" href="/settings?tab=connection">
              Choose another port
            </a>
          </div>
        )}
        {!busy && port === null && hostPlatform() === 'windows' && (
          <div className="w-full rounded-md border border-border bg-surface p-4 text-left text-base text-text-secondary" data-testid="windows-tip">
            <p className="font-bold text-text-primary">Windows Security tip</p>
            <p className="mt-2">
              If the message above looks like a blocked file or missing executable, Windows Defender or other antivirus may
              have quarantined the bundled backend {mono('tovrin-sync-server.exe')}. Open Windows Security → Protection
              history, restore or allow it, then try again.
            </p>
            <p className="mt-2">
              If you see errors about {mono('sharp')}, {mono('native')}, or {mono('.node')}, that is a packaging/runtime
              issue with the compiled server — installing Node or sharp on your PC will not fix it; the app needs an updated
              build from the developers.
            </p>
          </div>
        )}
        {failed ? (
          <div className="flex flex-col items-center gap-2">
            <p className="text-base text-status-red" role="alert" data-testid="retry-failed">
              Could not start the backend after retrying. Please restart the application.
            </p>
            {inShell && (
              <button type="button" className="text-base text-accent underline hover:text-accent-hover" onClick={openDataFolder}>
                Open data folder
              </button>
            )}
            {folderFailure}
          </div>
        ) : (
          <div className="flex flex-col items-center gap-2">
            <button
              type="button"
              className="rounded-md bg-accent px-5 py-2 text-base font-medium text-white hover:bg-accent-hover disabled:opacity-60"
              disabled={retrying}
              onClick={() => void onRetry()}
              data-testid="backend-retry"
            >
              {label}
            </button>
            {inShell && (
              <button type="button" className="text-sm text-text-secondary hover:text-text-primary" onClick={openDataFolder}>
                Open data folder
              </button>
            )}
            {folderFailure}
          </div>
        )}
      </div>
    </div>
  );
}
