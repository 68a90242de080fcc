import { getApiPort } from '../api/client';
import { requestPlain } from '../api/request';

export const REPORT_DEDUP_MS = 5_000;
const STACK_KEY_CHARS = 200;

export interface ClientErrorReport {
  message: string;
  stack?: string;
  source: 'window.onerror' | 'unhandledrejection';
  url: string;
}

let installed = false;
let lastKey: string | null = null;
let lastSentAt = 0;

function reportKey(r: ClientErrorReport): string {
  return `${r.message}|${r.stack ? r.stack.slice(0, STACK_KEY_CHARS) : ''}`;
}

export function reportFromErrorEvent(ev: ErrorEvent): ClientErrorReport {
  const err: unknown = ev.error;
  return {
    message: ev.message || 'Unknown error',
    ...(err instanceof Error && err.stack ? { stack: err.stack } : {}),
    source: 'window.onerror',
    url: location.href,
  };
}

export function reportFromRejection(ev: PromiseRejectionEvent): ClientErrorReport {
  return reportFromReason(ev.reason);
}

function reportFromReason(reason: unknown): ClientErrorReport {
  if (reason instanceof Error) {
    return {
      message: reason.message,
      ...(reason.stack ? { stack: reason.stack } : {}),
      source: 'unhandledrejection',
      url: location.href,
    };
  }
  let message: string;
  try {
    message = String(reason);
  } catch {
    message = '(unhandledrejection reason could not be stringified)';
  }
  return { message, source: 'unhandledrejection', url: location.href };
}

/** Posts one report unless the same one went out less than 5 s ago. Never retries. */
export function sendClientErrorReport(report: ClientErrorReport, now: number = Date.now()): void {
  const key = reportKey(report);
  if (key === lastKey && now - lastSentAt < REPORT_DEDUP_MS) return;
  lastKey = key;
  lastSentAt = now;
  try {
    // No token: the page may not have one yet, and a report must not carry it to an unknown listener.
    requestPlain(`http://127.0.0.1:${getApiPort()}/api/client-error`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(report),
    }).then(
      (res) => {
        if (!res.ok) console.warn(`[ClientErrorReporter] backend rejected error report: HTTP ${res.status}`);
      },
      (e: unknown) => console.warn('[ClientErrorReporter] failed to report error to backend:', e),
    );
  } catch (e) {
    console.warn('[ClientErrorReporter] failed to start error report:', e);
  }
}

/** For a failure the page handles but still wants seen: reported as the rejection it would have been. */
export function reportHandledRejection(reason: unknown): void {
  sendClientErrorReport(reportFromReason(reason));
}

export function installClientErrorReporter(): void {
  if (installed) return;
  installed = true;
  window.addEventListener('error', (ev) => sendClientErrorReport(reportFromErrorEvent(ev)));
  window.addEventListener('unhandledrejection', (ev) => sendClientErrorReport(reportFromRejection(ev)));
}

export function resetClientErrorReporterForTests(): void {
  lastKey = null;
  lastSentAt = 0;
}
