import { useState } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { errorText } from '../api/errorText';
import { hostPlatform } from '../platform';
import { callShell, isInShell } from '../shell/bridge';
import type { HeldPort } from './startupGate';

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


/**
 * What failed: the server did not come up; it came up but refused the app's token; or the
 * server is fine and the window's own texts could not be loaded.
 */
export type StartFailure = 'server' | 'tokenRefused' | 'texts';

const TITLES: Record<StartFailure, string> = {
  server: 'boot.error.failedTitle',
  tokenRefused: 'boot.error.refusedTitle',
  texts: 'boot.error.textsTitle',
};

export interface BackendErrorScreenProps {
  reason: string;
  failure?: StartFailure;
  /** The port the failure is about, as the gate knows it; left out when only the reason's words can tell. */
  held?: HeldPort | null;
  busy: boolean;
  /** Runs the gate again (for texts: loads them again); rejects when it fails again. */
  retry: () => Promise<void>;
  /** Shown again after a retry that failed. */
  retryFailed?: boolean;
}

// Inline markup of the catalogue texts.
const markup = { strong: <strong />, code: <code className="font-mono" /> };

export function BackendErrorScreen({ reason, failure = 'server', held, busy, retry, retryFailed = false }: BackendErrorScreenProps) {
  const { t } = useTranslation('common');
  const [retrying, setRetrying] = useState(false);
  const [failed, setFailed] = useState(retryFailed);
  // Said under the button: a click that opens nothing must not look like nothing happened.
  const [folderError, setFolderError] = useState<string | null>(null);
  const inShell = isInShell();
  const texts = failure === 'texts';
  // Words from the shell or the server are read as they are; the gate's own say it outright.
  const port = texts ? null : held !== undefined ? (held?.port ?? null) : portFromReason(reason);
  const anotherCopy = held !== undefined ? (held?.anotherCopy ?? false) : isAnotherCopyReason(reason);

  const onRetry = async () => {
    setRetrying(true);
    // Texts that did not load have nothing to do with the server, which keeps running.
    if (inShell && !texts) {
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
      setFolderError(t('boot.error.openDataFolderFailed', { reason: errorText(e) }));
    });
  };
  const folderFailure = folderError !== null && (
    <p className="text-sm text-status-red" role="alert" data-testid="open-data-folder-failed">
      {folderError}
    </p>
  );

  const label = t(retrying ? 'boot.action.checking' : port !== null ? 'boot.action.checkAgain' : 'boot.action.tryAgain');

  return (
    <div className="flex h-full items-center justify-center overflow-auto bg-background p-6" data-testid="backend-error-screen">
      <div className="flex w-full max-w-2xl flex-col items-center gap-4 text-center">
        <div className="text-5xl" aria-hidden="true">
          ⚠
        </div>
        <h1 className="text-2xl font-semibold text-text-primary" data-testid="backend-error-heading">
          {busy ? t('boot.error.busyTitle') : t(TITLES[failure])}
        </h1>
        {/* The browser's own line for texts that did not load is English and names an address: it goes to the log only. */}
        {reason !== '' && !texts && (
          <pre
            className="w-full whitespace-pre-wrap break-all rounded-md border border-border bg-surface p-3 text-left font-mono text-sm text-text-primary"
            data-testid="backend-error-reason"
          >
            {reason}
          </pre>
        )}
        {busy && (
          <p className="text-base text-text-secondary">{t('boot.error.busyHint')}</p>
        )}
        {!busy && failure !== 'server' && (
          <p className="text-base text-text-secondary" data-testid="backend-error-hint">
            {t(failure === 'texts' ? 'boot.error.textsHint' : 'boot.error.refusedHint')}
          </p>
        )}
        {!busy && port !== null && (
          <div className="w-full rounded-md border border-status-orange/40 bg-status-orange/10 p-4 text-left" data-testid="port-box">
            <p className="font-bold text-text-primary">{t('boot.error.portInUse', { port })}</p>
            <p className="mt-2 text-base text-text-secondary">
              {anotherCopy ? (
                <Trans t={t} i18nKey="boot.error.stopOtherCopy" components={markup} />
              ) : (
                <Trans t={t} i18nKey="boot.error.freePort" values={{ port }} components={markup} />
              )}{' '}
              {t('boot.error.noOtherPort')}
            </p>
            <a className="mt-2 inline-block text-base text-accent hover:text-accent-hover" href="/settings?tab=connection">
              {t('boot.error.choosePort')}
            </a>
          </div>
        )}
        {!busy && !texts && port === null && hostPlatform() === 'windows' && (
          <div className="w-full rounded-md border border-border bg-surface p-4 text-left text-base text-text-secondary" data-testid="windows-tip">
            <p className="font-bold text-text-primary">{t('boot.error.windowsTipTitle')}</p>
            <p className="mt-2">
              <Trans t={t} i18nKey="boot.error.windowsTipQuarantine" components={markup} />
            </p>
            <p className="mt-2">
              <Trans t={t} i18nKey="boot.error.windowsTipPackaging" components={markup} />
            </p>
          </div>
        )}
        {failed ? (
          <div className="flex flex-col items-center gap-2">
            <p className="text-base text-status-red" role="alert" data-testid="retry-failed">
              {t(texts ? 'boot.error.textsRetryFailed' : 'boot.error.retryFailed')}
            </p>
            {inShell && !texts && (
              <button type="button" className="text-base text-accent underline hover:text-accent-hover" onClick={openDataFolder}>
                {t('boot.action.openDataFolder')}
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
            {inShell && !texts && (
              <button type="button" className="text-sm text-text-secondary hover:text-text-primary" onClick={openDataFolder}>
                {t('boot.action.openDataFolder')}
              </button>
            )}
            {folderFailure}
          </div>
        )}
      </div>
    </div>
  );
}
