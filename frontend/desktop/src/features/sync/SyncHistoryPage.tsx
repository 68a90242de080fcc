import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../api/errorText';
import { requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { TimeLimitError } from '../../api/timeLimit';
import { focusOnLoss } from '../../components/focusAfterChange';
import { usePolling } from '../../components/usePolling';
import { useServerEventHandler } from '../../api/events';
import { capDeviceName } from '../../api/records';
import { SessionSummaryRow } from './SessionSummaryRow';
import { SyncHistoryDetail } from './SyncHistoryDetail';
import {
  changeFilter,
  DEFAULT_FILTERS,
  exportText as toExportText,
  historyDetailPath,
  historyExportPath,
  historyListPath,
  isHistoryGone,
  KIND_OPTIONS,
  RANGE_OPTIONS,
  STATUS_OPTIONS,
  toSessionDetail,
  visibleSessions,
  type HistoryFilters,
  type SyncSessionDetail,
} from './history';
import { sessionKind, toSessionList, type SessionRecord } from './sessionSummary';
import { useDevicesStore } from '../../stores/devicesStore';

export const RESET_NOTICE_MS = 4_000;

const selectClass =
  'rounded-md border border-border bg-surface px-2 py-1 text-sm text-text-primary disabled:cursor-not-allowed disabled:opacity-50';

/** Recent phone sessions and computer sync events, filtered, with one phone session's detail. */
export function SyncHistoryPage() {
  const { t } = useTranslation('activity');
  const { t: tc } = useTranslation('common');
  const devices = useDevicesStore((s) => s.devices);

  // Each list and each failure belongs to the request it was read with: rows read for
  // other filters are never shown under these. A failed reload keeps the list shown.
  const [list, setList] = useState<{ path: string; sessions: SessionRecord[] } | null>(null);
  const [listError, setListError] = useState<{ path: string; text: string } | null>(null);
  const [filters, setFilters] = useState<HistoryFilters>(DEFAULT_FILTERS);
  // The id is the one clicked: the export asks for the same session.
  const [detail, setDetail] = useState<{ id: string; detail: SyncSessionDetail } | null>(null);
  const [exported, setExported] = useState<string | null>(null);
  // A refused Details or Export is said where it was clicked.
  const [detailError, setDetailError] = useState<{ id: string; text: string } | null>(null);
  const [exportError, setExportError] = useState<string | null>(null);
  const [resetNotice, setResetNotice] = useState(false);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // A detail or export for a detail that was closed or replaced is dropped.
  const detailRead = useLatest('[SyncHistoryPage] fetch detail failed:');
  const exportRead = useLatest('[SyncHistoryPage] export diagnostics failed:');
  const filtersRef = useRef(filters);
  filtersRef.current = filters;
  const path = historyListPath(filters);

  useEffect(
    () => () => {
      if (resetTimer.current !== null) clearTimeout(resetTimer.current);
    },
    [],
  );

  // One list read out at a time: reloads that events ask for wait behind it (at most
  // one waiting); a filter change or a reset aborts the read out, whose answer is stale.
  const listPoll = usePolling(
    async (signal) => {
      const asked = historyListPath(filtersRef.current);
      try {
        const next = toSessionList(await requestJson(asked, { signal }));
        if (signal.aborted) return;
        setList({ path: asked, sessions: next });
        setListError(null);
      } catch (e) {
        const timedOut = signal.reason instanceof TimeLimitError;
        if (signal.aborted && !timedOut) return;
        console.warn('[SyncHistoryPage] fetchSessions failed:', e);
        setListError({ path: asked, text: errorText(timedOut ? signal.reason : e) });
      }
    },
    null,
    { immediate: false },
  );

  useEffect(() => {
    void listPoll.refresh();
  }, [filters.kind, filters.deviceId, listPoll]);

  const closeDetail = useCallback(() => {
    detailRead.cancel();
    exportRead.cancel();
    setDetail(null);
    setExported(null);
    setDetailError(null);
    setExportError(null);
  }, [detailRead, exportRead]);

  const showResetNotice = useCallback(() => {
    setResetNotice(true);
    if (resetTimer.current !== null) clearTimeout(resetTimer.current);
    resetTimer.current = setTimeout(() => {
      resetTimer.current = null;
      setResetNotice(false);
    }, RESET_NOTICE_MS);
  }, []);

  const historyWasReset = useCallback(() => {
    closeDetail();
    showResetNotice();
    void listPoll.refresh();
  }, [closeDetail, showResetNotice, listPoll]);

  useServerEventHandler('sync:done', () => void listPoll.reload());
  // eslint-disable-next-line no-restricted-syntax -- the filtered list is read by a poll, which events and the filters share without overlap
  useServerEventHandler('ws:reconnected', () => void listPoll.refresh());
  useServerEventHandler('debug:reset', () => {
    setList({ path: historyListPath(filtersRef.current), sessions: [] });
    historyWasReset();
  });

  const openDetail = (id: string) => {
    exportRead.cancel();
    setDetailError(null);
    void detailRead.run((signal) => requestJson(historyDetailPath(id), { signal }), {
      ok: (body) => {
        setDetail({ id, detail: toSessionDetail(body) });
        setExported(null);
        setExportError(null);
      },
      fail: (text, e) => {
        if (isHistoryGone(e)) historyWasReset();
        else setDetailError({ id, text });
      },
    });
  };

  const exportDiagnostics = () => {
    if (!detail) return;
    setExportError(null);
    void exportRead.run((signal) => requestJson(historyExportPath(detail.id), { signal }), {
      ok: (body) => setExported(toExportText(body)),
      fail: (text, e) => {
        if (isHistoryGone(e)) historyWasReset();
        else setExportError(text);
      },
    });
  };

  const onFilter = (field: keyof HistoryFilters, value: string) => {
    const next = changeFilter(filters, field, value);
    if (next === filters) return;
    closeDetail();
    setFilters(next);
  };

  const phones = devices.filter((d) => !d.forgottenAt);
  const sessions = list !== null && list.path === path ? list.sessions : null;
  const shownError = listError !== null && listError.path === path ? listError.text : null;
  const rows = useMemo(() => visibleSessions(sessions ?? [], filters, new Date()), [sessions, filters]);

  return (
    <div className="space-y-4 p-6" data-testid="sync-history-page">
      <h1 className="text-2xl font-semibold">{tc('nav.syncHistory')}</h1>
      {resetNotice && (
        <p className="rounded-md border border-border bg-surface-raised px-3 py-2 text-sm" role="status" data-testid="sync-history-reset-notice">
          {t('syncHistory.resetNotice')}
        </p>
      )}

      <div className="flex flex-wrap gap-3" data-testid="sync-history-filters">
        <select
          aria-label={t('syncHistory.kindFilter')}
          className={selectClass}
          value={filters.kind}
          onChange={(e) => onFilter('kind', e.target.value)}
          data-testid="sync-history-kind-filter"
        >
          {KIND_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {t(o.key)}
            </option>
          ))}
        </select>
        <select
          aria-label={t('syncHistory.deviceFilter')}
          className={selectClass}
          value={filters.kind === 'computer' ? 'all' : filters.deviceId}
          disabled={filters.kind === 'computer'}
          onChange={(e) => onFilter('deviceId', e.target.value)}
          data-testid="sync-history-device-filter"
        >
          <option value="all">{t('syncHistory.allDevices')}</option>
          {phones.map((d) => (
            <option key={d.id} value={d.id}>
              {capDeviceName(d.displayName || d.deviceAlias || d.deviceName)}
            </option>
          ))}
        </select>
        <select
          aria-label={t('syncHistory.statusFilter')}
          className={selectClass}
          value={filters.status}
          onChange={(e) => onFilter('status', e.target.value)}
          data-testid="sync-history-status-filter"
        >
          {STATUS_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {t(o.key)}
            </option>
          ))}
        </select>
        <select
          aria-label={t('syncHistory.dateFilter')}
          className={selectClass}
          value={filters.range}
          onChange={(e) => onFilter('range', e.target.value)}
          data-testid="sync-history-range-filter"
        >
          {RANGE_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {t(o.key)}
            </option>
          ))}
        </select>
      </div>

      <div className="flex flex-col gap-4 lg:flex-row lg:items-start">
        <div className="min-w-0 flex-1" data-testid="sync-history-page-list">
          {shownError !== null && (
            <p role="alert" className="mb-2 rounded-md bg-status-red/10 px-3 py-2 text-sm text-status-red" data-testid="sync-history-error">
              {tc('error.loadFailed', { error: shownError })}
            </p>
          )}
          {sessions === null ? (
            shownError === null && (
              <p className="text-sm text-text-secondary" data-testid="sync-history-loading">
                {tc('state.loading')}
              </p>
            )
          ) : rows.length === 0 ? (
            <div className="rounded-lg border border-border bg-surface p-5 text-sm" data-testid="sync-history-empty">
              <p className="font-medium">{t('syncHistory.noHistoryTitle')}</p>
              <p className="mt-1 text-text-secondary">{t('syncHistory.noHistoryDescription')}</p>
            </div>
          ) : (
            <ul className="space-y-2">
              {rows.map((s, i) =>
                sessionKind(s) === 'computer' ? (
                  <SessionSummaryRow key={`${s.id}-${i}`} session={s} />
                ) : (
                  <SessionSummaryRow
                    key={`${s.id}-${i}`}
                    session={s}
                    onOpen={() => openDetail(s.id)}
                    openLabel={t('syncHistory.details')}
                    error={detailError !== null && detailError.id === s.id ? tc('error.loadFailed', { error: detailError.text }) : null}
                  />
                ),
              )}
            </ul>
          )}
        </div>
        {detail && (
          <SyncHistoryDetail
            detail={detail.detail}
            exportText={exported}
            exportError={exportError === null ? null : tc('error.loadFailed', { error: exportError })}
            onClose={() => {
              // Back on the row the details were opened from.
              const id = String(detail.id);
              focusOnLoss(() => [...document.querySelectorAll('[data-testid="session-summary-row"]')].find((row) => row.getAttribute('data-session-id') === id)?.querySelector('button'));
              closeDetail();
            }}
            onExport={exportDiagnostics}
          />
        )}
      </div>
    </div>
  );
}
