import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { usePolling } from '../../components/usePolling';
import { fetchMediaRoot } from '../settings/storage';
import { toDesktopSyncStatus, type DesktopSyncStatus } from '../../api/records';
import { ReducedComputerSyncPanel } from '../computerSync/ReducedComputerSyncPanel';
import { richText } from '../pairing/richText';
import {
  APPROVED_POLL_MS,
  approvedTimeText,
  COUNT_POLL_MS,
  STATUS_POLL_MS,
  toApprovedPhones,
  toUploadedCount,
  type ApprovedPhone,
} from './olderSync';

const GUIDE_STEPS = ['sync.guide.step1', 'sync.guide.step2', 'sync.guide.step3', 'sync.guide.step4', 'sync.guide.step5'];

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The older sync page: approved phones, the library count, a connection guide and computer sync. */
export function SyncPage() {
  const { t, i18n } = useTranslation('common');
  const locale = i18n.resolvedLanguage ?? i18n.language;
  const [status, setStatus] = useState<DesktopSyncStatus | null>(null);
  const [loading, setLoading] = useState(true);
  const [count, setCount] = useState<number | null>(null);
  const [phones, setPhones] = useState<ApprovedPhone[]>([]);
  const [guideOpen, setGuideOpen] = useState(false);
  // The sync folder Storage shows; until it is known (or when it cannot be read) the hint names no path.
  const [mediaRoot, setMediaRoot] = useState<string | null>(null);
  const rootRead = useLatest('[SyncPage] media root read failed:');
  useEffect(() => {
    void rootRead.run((signal) => fetchMediaRoot({ signal }), { ok: setMediaRoot });
  }, [rootRead]);
  // A failed read keeps the last value. The panel's re-reads join the poll, so answers never overtake.
  const { refresh: fetchStatus } = usePolling(async (signal) => {
    try {
      const next = toDesktopSyncStatus(await requestJson('/api/sync/status', { signal }));
      if (!signal.aborted) setStatus(next);
    } catch (e) {
      console.warn('[SyncPage] fetchStatus failed:', message(e));
    } finally {
      if (!signal.aborted) setLoading(false);
    }
  }, STATUS_POLL_MS);

  usePolling(async (signal) => {
    try {
      const next = toUploadedCount(await requestJson('/api/sync/uploaded-count', { signal }));
      if (!signal.aborted) setCount(next);
    } catch (e) {
      console.warn('[SyncPage] fetchUploadCount failed:', message(e));
    }
  }, COUNT_POLL_MS);

  usePolling(async (signal) => {
    try {
      const next = toApprovedPhones(await requestJson('/api/pair/approved', { signal }));
      if (!signal.aborted) setPhones(next);
    } catch (e) {
      console.warn('[SyncPage] fetchApprovedDevices failed:', message(e));
    }
  }, APPROVED_POLL_MS);

  if (loading) {
    return (
      <div className="flex h-full items-center justify-center p-6 text-sm text-text-secondary" data-testid="sync-page-loading">
        {t('state.loading')}
      </div>
    );
  }

  return (
    <div className="mx-auto max-w-2xl space-y-4 p-6" data-testid="sync-page">
      <h1 className="text-2xl font-semibold">{t('sync.title')}</h1>

      {phones.length > 0 && (
        <section className="rounded-lg border border-border bg-surface p-4" data-testid="sync-connected-phones">
          <h2 className="text-base font-semibold">{t('sync.connectedPhones')}</h2>
          <ul className="mt-2 space-y-1.5">
            {phones.map((p) => (
              <li key={p.id} className="flex items-center gap-2 text-sm" data-testid="sync-connected-phone">
                <span className="h-2 w-2 shrink-0 rounded-full bg-status-green" aria-hidden="true" />
                <span className="min-w-0 flex-1 truncate">{p.name}</span>
                {p.approvedAt !== null && (
                  <span className="shrink-0 text-text-secondary tabular-nums">{approvedTimeText(p.approvedAt, locale)}</span>
                )}
              </li>
            ))}
          </ul>
          <p className="mt-2 text-sm text-text-secondary">{t('sync.connectedPhones.hint')}</p>
        </section>
      )}

      <section className="rounded-lg border border-border bg-surface p-4" data-testid="sync-mobile-uploads">
        <h2 className="text-base font-semibold">{t('sync.mobileUploads.title')}</h2>
        <p className="mt-1 flex items-baseline gap-2">
          <span className="text-3xl font-semibold tabular-nums" data-testid="sync-upload-count">
            {count === null ? '—' : count}
          </span>
          <span className="text-sm text-text-secondary" data-testid="sync-upload-count-label">
            {t('sync.mobileUploads.countLabel', { count: count ?? 0 })}
          </span>
        </p>
        <p className="mt-1 text-sm text-text-secondary" data-testid="sync-upload-folder">
          {mediaRoot ? t('sync.mobileUploads.hintFolder', { folder: mediaRoot }) : t('sync.mobileUploads.hintNoFolder')}
        </p>
      </section>

      <section className="rounded-lg border border-border bg-surface" data-testid="sync-guide">
        <button
          type="button"
          className="flex w-full items-center gap-2 p-4 text-left text-base font-semibold"
          aria-expanded={guideOpen}
          onClick={() => setGuideOpen((o) => !o)}
          data-testid="sync-guide-toggle"
        >
          {guideOpen ? <ChevronDown className="h-4 w-4" aria-hidden="true" /> : <ChevronRight className="h-4 w-4" aria-hidden="true" />}
          {t('sync.guide.title')}
        </button>
        {guideOpen && (
          <ol className="list-decimal space-y-1 px-4 pb-4 pl-10 text-sm" data-testid="sync-guide-steps">
            {GUIDE_STEPS.map((key) => (
              <li key={key}>{richText(t(key), {})}</li>
            ))}
          </ol>
        )}
      </section>

      <ReducedComputerSyncPanel status={status} refreshStatus={fetchStatus} />
    </div>
  );
}
