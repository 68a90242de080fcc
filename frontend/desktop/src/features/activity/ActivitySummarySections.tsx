// The library's file count and the latest sync sessions.
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { SectionHeading } from '../recent/RecentFilesSection';
import { SessionSummaryRow } from '../sync/SessionSummaryRow';
import type { SessionRecord } from '../sync/sessionSummary';

export function LibrarySection({ uploadedCount }: { uploadedCount: number }) {
  const { t } = useTranslation('activity');
  return (
    <section data-testid="activity-library">
      <SectionHeading>{t('library.section')}</SectionHeading>
      {uploadedCount === 0 ? (
        <p className="text-sm text-text-secondary">
          {t('library.noFiles')}{' '}
          <Link to="/devices" className="text-accent hover:underline">
            {t('library.goToDevices')}
          </Link>
        </p>
      ) : (
        <p className="flex flex-wrap items-center gap-4 text-sm">
          <span className="tabular-nums" data-testid="library-file-count">
            {t('library.fileCount', { count: uploadedCount })}
          </span>
          <Link to="/library" className="text-accent hover:underline">
            {t('library.browseLibrary')}
          </Link>
          <Link to="/chat" className="text-accent hover:underline">
            {t('library.askAI')}
          </Link>
        </p>
      )}
    </section>
  );
}

export interface RecentSyncSectionProps {
  /** None until the first list arrives. */
  sessions: SessionRecord[] | null;
  sessionsError: string | null;
  resetNotice: boolean;
}

export function RecentSyncSection({ sessions, sessionsError, resetNotice }: RecentSyncSectionProps) {
  const { t } = useTranslation('activity');
  return (
    <section data-testid="sync-history-section">
      <SectionHeading>{t('recentSync.section')}</SectionHeading>
      {resetNotice && (
        <p className="mb-2 text-sm text-text-secondary" role="status">
          {t('syncHistory.resetNotice')}
        </p>
      )}
      {sessionsError !== null && (
        <p role="alert" className="mb-2 text-sm text-status-red" data-testid="recent-sync-error">
          {t('common:error.loadFailed', { error: sessionsError })}
        </p>
      )}
      {sessions === null ? (
        sessionsError === null && <p className="text-sm text-text-secondary">{t('common:state.loading')}</p>
      ) : sessions.length === 0 ? (
        <div className="text-sm">
          <p className="font-medium">{t('syncHistory.noHistoryTitle')}</p>
          <p className="text-text-secondary">{t('syncHistory.noHistoryDescription')}</p>
        </div>
      ) : (
        <ul className="space-y-2">
          {sessions.map((s) => (
            <SessionSummaryRow key={s.id} session={s} />
          ))}
        </ul>
      )}
      <Link to="/sync-history" className="mt-2 inline-block text-sm text-accent hover:underline">
        {t('recentSync.viewAll')}
      </Link>
    </section>
  );
}
