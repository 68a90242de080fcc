import { useTranslation } from 'react-i18next';
import { HoverTip } from '../../components/HoverTip';
import { failedItems, itemReasonKey, skippedItems, type SyncItem, type SyncSessionDetail } from './history';
import {
  canRetry,
  decimalSize,
  durationText,
  localTimeText,
  reasonDetailText,
  reasonLabel,
  sessionAttempts,
  statusLabelKey,
  unlistedReasonCode,
  type SessionAttempt,
} from './sessionSummary';

type T = (key: string, options?: Record<string, unknown>) => string;

const positive = (n: number | null | undefined): n is number => typeof n === 'number' && n > 0;

/** Size, duration, overall throughput and transfer speed, each when known. */
function figures(
  t: T,
  f: {
    uploadedBytes: number | null;
    durationSeconds: number | null;
    averageThroughputBytesPerSecond: number | null;
    transferSpeedBytesPerSecond?: number | null;
  },
): string[] {
  const out: string[] = [];
  if (positive(f.uploadedBytes)) out.push(t('syncHistory.metric.size', { size: decimalSize(f.uploadedBytes) }));
  if (positive(f.durationSeconds)) out.push(t('syncHistory.metric.duration', { duration: durationText(f.durationSeconds) }));
  if (positive(f.averageThroughputBytesPerSecond)) {
    out.push(t('syncHistory.metric.throughput', { throughput: decimalSize(f.averageThroughputBytesPerSecond) }));
  }
  if (positive(f.transferSpeedBytesPerSecond)) {
    out.push(t('syncHistory.metric.transferSpeed', { speed: decimalSize(f.transferSpeedBytesPerSecond) }));
  }
  return out;
}

function AttemptLine({ attempt, t, locale }: { attempt: SessionAttempt; t: T; locale: string }) {
  const parts = [t('syncHistory.attempts.row', { number: attempt.attemptNumber }), localTimeText(attempt.startedAt, locale)];
  parts.push(...figures(t, attempt));
  if (attempt.finishedAt === null) parts.push(t('syncHistory.attempts.inProgress'));
  return <li className="tabular-nums">{parts.join(' · ')}</li>;
}

function ItemList({ items, t, testId, failed }: { items: SyncItem[]; t: T; testId: string; failed: boolean }) {
  return (
    <ul className="space-y-1.5" data-testid={testId}>
      {items.map((item) => (
        <li key={item.id} className="text-sm">
          <span className="block break-all font-medium">{item.filename}</span>
          <span className={failed ? 'text-status-red' : 'text-text-secondary'}>
            {reasonDetailText(t(itemReasonKey(item)), unlistedReasonCode(item.reasonCode))}
          </span>
          {failed && item.safeErrorMessage && (
            <span className="block break-words text-text-secondary">{item.safeErrorMessage}</span>
          )}
        </li>
      ))}
    </ul>
  );
}

export interface SyncHistoryDetailProps {
  detail: SyncSessionDetail;
  exportText: string | null;
  /** Why the last export failed, said beside its button. */
  exportError?: string | null;
  onClose: () => void;
  onExport: () => void;
}

/** The detail of one phone session: summary, attempts, failed and skipped files, diagnostics. */
export function SyncHistoryDetail({ detail, exportText, exportError = null, onClose, onExport }: SyncHistoryDetailProps) {
  const { t, i18n } = useTranslation('activity');
  const locale = i18n.resolvedLanguage ?? i18n.language;
  const { session, items } = detail;
  const status = t(statusLabelKey(session.state));
  const label = reasonLabel(session);
  const reason = label ? t(label.key) : null;
  const summary = [session.sourceDeviceName, status];
  if (label && reason !== null && reason !== status) summary.push(reasonDetailText(reason, label.unlistedCode));
  const metrics = figures(t, session);
  const retry = canRetry(session);
  const attempts = sessionAttempts(session);
  const failed = failedItems(items);
  const skipped = skippedItems(items);

  return (
    <section
      className="space-y-4 rounded-lg border border-border bg-surface p-4 lg:w-[420px] lg:min-w-[320px] lg:max-w-[420px] lg:shrink-0"
      data-testid="sync-history-detail-panel"
      aria-labelledby="sync-history-detail-title"
    >
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <h2 id="sync-history-detail-title" className="text-lg font-semibold">
            {t('syncHistory.summary')}
          </h2>
          <p className="break-words text-sm" data-testid="sync-history-detail-summary">
            {summary.join(' · ')}
          </p>
          {metrics.length > 0 && (
            <p className="text-sm text-text-secondary tabular-nums" data-testid="sync-history-detail-metrics">
              {metrics.join(' · ')}
            </p>
          )}
        </div>
        <button type="button" onClick={onClose} className="shrink-0 rounded-md border border-border px-2.5 py-1 text-sm hover:bg-surface-raised">
          {t('syncHistory.closeDetails')}
        </button>
      </div>

      <div className="flex flex-wrap gap-2">
        {retry && (
          <HoverTip text={t('syncHistory.retryFromSourceDevice')} disabledCapture>
            <button type="button" disabled className="rounded-md border border-border px-3 py-1 text-sm text-text-disabled">
              {t('syncHistory.retryFailed')}
            </button>
          </HoverTip>
        )}
        <button
          type="button"
          onClick={onExport}
          className="rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover"
          data-testid="sync-history-export"
        >
          {t('syncHistory.exportDiagnostics')}
        </button>
      </div>
      {exportError !== null && (
        <p role="alert" className="text-sm text-status-red" data-testid="sync-history-export-error">
          {exportError}
        </p>
      )}

      {attempts.length > 1 && (
        <div data-testid="sync-history-attempts">
          <h3 className="text-sm font-semibold">{t('syncHistory.attempts.title', { count: attempts.length })}</h3>
          <ul className="mt-1 space-y-1 text-sm text-text-secondary">
            {attempts.map((a, i) => (
              <AttemptLine key={`${a.attemptNumber}-${i}`} attempt={a} t={t} locale={locale} />
            ))}
          </ul>
        </div>
      )}

      {failed.length > 0 && (
        <div>
          <h3 className="text-sm font-semibold">{t('syncHistory.failedItems')}</h3>
          {retry && <p className="mb-1 text-sm text-text-secondary">{t('syncHistory.retryFromSourceDevice')}</p>}
          <ItemList items={failed} t={t} testId="sync-history-failed-items" failed />
        </div>
      )}

      {skipped.length > 0 && (
        <div>
          <h3 className="text-sm font-semibold">{t('syncHistory.skippedItems')}</h3>
          <ItemList items={skipped} t={t} testId="sync-history-skipped-items" failed={false} />
        </div>
      )}

      {exportText !== null && (
        <pre
          className="max-h-80 overflow-auto rounded-md bg-surface-raised p-3 font-mono text-xs"
          data-testid="sync-history-export-text"
        >
          {exportText}
        </pre>
      )}
    </section>
  );
}
