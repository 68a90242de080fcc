import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useModalLayer } from '../../components/ModalLayer';
import { useTranslation } from 'react-i18next';
import { apiBase } from '../../api/client';
import type { ServerStatus } from '../../api/records';
import { useLatest } from '../../api/useRequest';
import { LoadFailed } from '../../components/LoadFailed';
import { aboutRows, DASH, fetchAboutStatus, fetchFileTotal } from './about';
import { openExternalLink } from './externalLink';
import {
  licenseColorClass,
  licenseTexts,
  MAKER_SITE_NAME,
  MAKER_SITE_URL,
  OPEN_SOURCE_PAGE_URL,
  platformOf,
  softwareGroups,
  type LicenseText,
} from './software';

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 rounded-md border border-border px-4 py-2.5">
      <span className="text-sm text-text-secondary">{label}</span>
      <span className="min-w-0 truncate text-right text-sm text-text-primary">{children}</span>
    </div>
  );
}

export function AboutTab() {
  const { t } = useTranslation('settings');
  const [status, setStatus] = useState<ServerStatus | null>(null);
  const [total, setTotal] = useState<number | null>(null);
  const [licensesOpen, setLicensesOpen] = useState(false);
  // An unread status is said as such, never as a database error.
  const [statusError, setStatusError] = useState<string | null>(null);
  const statusRead = useLatest('[SettingsPage] load status failed:');
  const totalRead = useLatest('[SettingsPage] load file count failed:');

  const load = useCallback(() => {
    setStatusError(null);
    void statusRead.run((signal) => fetchAboutStatus(signal), { ok: setStatus, fail: setStatusError });
    void totalRead.run((signal) => fetchFileTotal(signal), { ok: setTotal });
  }, [statusRead, totalRead]);

  useEffect(() => load(), [load]);

  const rows = aboutRows(status);
  const platform = platformOf(typeof navigator !== 'undefined' ? navigator.platform : undefined);
  const open = (url: string) => void openExternalLink(url, t);

  return (
    <div className="max-w-2xl space-y-6" data-testid="about-tab">
      <header>
        <h2 className="text-xl font-semibold text-text-primary">{t('about.title')}</h2>
        <p className="mt-1 text-sm text-text-secondary">{t('about.description')}</p>
      </header>

      {status === null && statusError !== null && (
        <div data-testid="about-load-failed">
          <LoadFailed error={statusError} onRetry={load} />
        </div>
      )}

      <div className="space-y-2">
        <Row label={t('about.version')}>
          <span data-testid="about-version">{rows.version}</span>
        </Row>
        <Row label={t('about.database')}>
          <span data-testid="about-database" className={status === null ? undefined : rows.databaseOk ? 'text-status-green' : 'text-status-red'}>
            {status === null ? DASH : rows.databaseOk ? t('about.databaseConnected') : t('about.databaseError')}
          </span>
        </Row>
        <Row label={t('about.indexedFiles')}>
          <span data-testid="about-indexed">{total ?? DASH}</span>
        </Row>
        <Row label={t('about.queue')}>
          <span data-testid="about-queue">{rows.queue ? t('about.queueStatus', rows.queue) : DASH}</span>
        </Row>
        <Row label={t('about.backend')}>
          <span className="font-mono">{apiBase()}</span>
        </Row>
        <Row label={t('about.platform')}>
          <span data-testid="about-platform">{rows.platform ? t('about.platformValue', rows.platform) : DASH}</span>
        </Row>
        <Row label={t('about.websiteLabel')}>
          <button type="button" className="text-accent hover:underline" onClick={() => open(MAKER_SITE_URL)}>
            {MAKER_SITE_NAME} ↗
          </button>
        </Row>
      </div>

      <hr className="border-border" />
      <div className="space-y-2 text-xs text-text-tertiary">
        <p>{t('about.privacy')}</p>
        <p>{t('about.openSource')}</p>
      </div>

      <hr className="border-border" />
      <section className="space-y-4">
        <h3 className="text-base font-semibold text-text-primary">{t('software.title')}</h3>
        {softwareGroups(platform).map((group) => (
          <div key={group.titleKey}>
            <h4 className="mb-1 text-xs font-semibold uppercase tracking-wide text-text-tertiary">{t(group.titleKey)}</h4>
            <ul className="divide-y divide-border-subtle">
              {group.entries.map((entry) => (
                <li key={entry.name} className="flex items-center gap-3 py-1.5 text-sm" data-testid="software-entry">
                  <span className="min-w-0 flex-1 truncate font-semibold text-text-primary">{entry.name}</span>
                  {entry.version !== '' && <span className="text-text-secondary">{entry.version}</span>}
                  <span className={`font-mono text-xs ${licenseColorClass(entry.license)}`}>{entry.license}</span>
                  {entry.source && (
                    <button type="button" className="text-xs text-accent hover:underline" onClick={() => open(entry.source!)}>
                      {t('software.source')}
                    </button>
                  )}
                  {entry.noteKey && <span className="text-xs italic text-text-tertiary">{t(entry.noteKey)}</span>}
                </li>
              ))}
            </ul>
          </div>
        ))}
        <div className="rounded-md border border-status-yellow/40 bg-status-yellow/10 p-3 text-xs text-warning-text">
          <p>{t('software.lgplNotice')}</p>
          <button type="button" className="mt-2 text-accent hover:underline" onClick={() => open(OPEN_SOURCE_PAGE_URL)}>
            {t('software.openSourcePage')}
          </button>
        </div>
        <button type="button" className="text-sm text-accent underline" onClick={() => setLicensesOpen(true)}>
          {t('software.viewLicenses')}
        </button>
      </section>

      {licensesOpen && <LicenseDialog texts={licenseTexts(platform)} onClose={() => setLicensesOpen(false)} />}
    </div>
  );
}

export function LicenseDialog({ texts, onClose }: { texts: LicenseText[]; onClose: () => void }) {
  const { t } = useTranslation('common');
  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onClose, asked: true });
  return (
    <div role="presentation" ref={layerRef} className="fixed inset-0 z-50 flex items-center justify-center bg-black/60" data-testid="license-backdrop" onClick={onClose}>
      {/* eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-noninteractive-element-interactions -- only keeps a click inside from reaching the backdrop; not a control */}
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="license-dialog-title"
        className="flex max-h-[80vh] w-[680px] max-w-full flex-col rounded-lg bg-surface shadow-xl"
        onClick={(e) => e.stopPropagation()}
      >
        <header className="flex items-center justify-between border-b border-border px-5 py-3">
          <h2 id="license-dialog-title" className="text-base font-semibold text-text-primary">
            Open Source License Texts
          </h2>
          <button type="button" aria-label={t('common:action.close')} className="text-xl leading-none text-text-secondary hover:text-text-primary" onClick={onClose}>
            ×
          </button>
        </header>
        <div className="space-y-5 overflow-y-auto px-5 py-4">
          {texts.map((l) => (
            <section key={l.title}>
              <h3 className="mb-2 text-sm font-semibold text-text-primary">{l.title}</h3>
              <pre className="whitespace-pre-wrap rounded bg-surface-raised p-3 font-mono text-xs text-text-secondary">{l.body}</pre>
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}
