import { useTranslation } from 'react-i18next';
import {
  decimalSize,
  directionLabelKey,
  durationText,
  eventTime,
  localTimeText,
  peerName,
  reasonLabelKey,
  sessionAttempts,
  sessionKind,
  statusLabelKey,
  type SessionRecord,
} from './sessionSummary';

const chip = 'rounded-full border border-border px-2 py-0.5 text-xs text-text-secondary';

export interface SessionSummaryRowProps {
  session: SessionRecord;
  /** Makes a phone session's card a button with `openLabel` at its right. */
  onOpen?: () => void;
  openLabel?: string;
  /** Why the last open failed, said under the card. */
  error?: string | null;
}

/** One session as a bordered card of three lines. */
export function SessionSummaryRow({ session, onOpen, openLabel, error = null }: SessionSummaryRowProps) {
  const { t, i18n } = useTranslation('activity');
  const status = t(statusLabelKey(session.state));
  const locale = i18n.resolvedLanguage ?? i18n.language;

  if (sessionKind(session) === 'computer') {
    return (
      <li className="rounded-lg border border-border bg-surface p-3 tabular-nums" data-testid="session-summary-row">
        <div className="flex flex-wrap items-center gap-2 text-base">
          <span className="font-medium">{t(directionLabelKey(session.direction), { peer: peerName(session) })}</span>
          <span className={chip}>{t('syncHistory.kind.computer')}</span>
          <span className={chip}>{status}</span>
        </div>
        <div className="mt-1 flex flex-wrap justify-between gap-2 text-sm text-text-secondary">
          <span>{localTimeText(eventTime(session), locale)}</span>
          {session.bytesCount > 0 && <span>{t('syncHistory.metric.size', { size: decimalSize(session.bytesCount) })}</span>}
        </div>
        <div className="mt-1 text-sm text-text-secondary">
          {t('syncHistory.computer.files', { count: session.filesCount })}
        </div>
      </li>
    );
  }

  const reasonKey = reasonLabelKey(session);
  const reason = reasonKey ? t(reasonKey) : null;
  const attempts = sessionAttempts(session).length;
  const metrics: string[] = [];
  if (session.uploadedBytes > 0) metrics.push(t('syncHistory.metric.size', { size: decimalSize(session.uploadedBytes) }));
  if (session.durationSeconds !== null && session.durationSeconds > 0) {
    metrics.push(t('syncHistory.metric.duration', { duration: durationText(session.durationSeconds) }));
  }
  if (session.averageThroughputBytesPerSecond !== null && session.averageThroughputBytesPerSecond > 0) {
    metrics.push(t('syncHistory.metric.throughput', { throughput: decimalSize(session.averageThroughputBytesPerSecond) }));
  }
  if (session.transferSpeedBytesPerSecond !== null && session.transferSpeedBytesPerSecond > 0) {
    metrics.push(t('syncHistory.metric.transferSpeed', { speed: decimalSize(session.transferSpeedBytesPerSecond) }));
  }
  if (attempts > 1) metrics.push(t('syncHistory.metric.attemptCount', { count: attempts }));

  const lines = (
    <>
      <div className="flex flex-wrap items-center gap-2 text-base">
        <span className="font-semibold">{session.sourceDeviceName}</span>
        <span className={chip}>{t('syncHistory.kind.phone')}</span>
        <span className={chip}>{status}</span>
        {reason && reason !== status && <span className="text-sm text-text-secondary">{reason}</span>}
      </div>
      <div className="mt-1 flex flex-wrap justify-between gap-2 text-sm text-text-secondary">
        <span>{localTimeText(session.startedAt, locale)}</span>
        {metrics.length > 0 && (
          <span className="flex flex-wrap gap-3">
            {metrics.map((m) => (
              <span key={m}>{m}</span>
            ))}
          </span>
        )}
      </div>
      <div className="mt-1 flex flex-wrap gap-3 text-sm text-text-secondary">
        <span>{t('syncHistory.uploadedCount', { count: session.uploadedCount })}</span>
        {session.skippedCount > 0 && <span>{t('syncHistory.skippedCount', { count: session.skippedCount })}</span>}
        {session.failedCount > 0 && (
          <span className="text-status-red">{t('syncHistory.failedCount', { count: session.failedCount })}</span>
        )}
        {session.pendingCount > 0 && <span>{t('syncHistory.pendingCount', { count: session.pendingCount })}</span>}
      </div>
    </>
  );

  if (onOpen) {
    return (
      <li className="rounded-lg border border-border bg-surface tabular-nums" data-testid="session-summary-row" data-session-id={session.id}>
        <button
          type="button"
          onClick={onOpen}
          className="flex w-full items-center gap-3 rounded-lg p-3 text-left hover:bg-surface-raised"
        >
          <span className="block min-w-0 flex-1">{lines}</span>
          {openLabel && <span className="shrink-0 text-sm text-accent">{openLabel}</span>}
        </button>
        {error !== null && (
          <p role="alert" className="px-3 pb-2 text-sm text-status-red" data-testid="session-summary-row-error">
            {error}
          </p>
        )}
      </li>
    );
  }
  return (
    <li className="rounded-lg border border-border bg-surface p-3 tabular-nums" data-testid="session-summary-row">
      {lines}
    </li>
  );
}
