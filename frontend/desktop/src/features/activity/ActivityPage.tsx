// The start page: what the system is doing now and what it did lately. Its reads,
// events and actions are in useActivity; the notices, guide and sections are views beside it.
import { useTranslation } from 'react-i18next';
import { aiRows } from './activityModel';
import { ActivityHeader, ActivityNotices } from './ActivityNotices';
import { LibrarySection, RecentSyncSection } from './ActivitySummarySections';
import { AiJobFailures, AiProcessingSection } from './AiProcessingSection';
import { DeviceCards } from './DeviceCards';
import { FirstSyncGuide } from './FirstSyncGuide';
import { useActivity } from './useActivity';
import { CityNamesNotice } from '../../components/CityNamesNotice';
import { LoadFailed } from '../../components/LoadFailed';
import { useTier } from '../../components/tier';
import { RecentFilesSection, SectionHeading } from '../recent/RecentFilesSection';
import { useAppStore } from '../../stores/appStore';
import { useDevicesStore } from '../../stores/devicesStore';
import { useSyncStateStore } from '../../stores/syncStateStore';

export function ActivityPage() {
  const { t } = useTranslation('activity');
  const devices = useDevicesStore((s) => s.devices);
  const devicesLoaded = useDevicesStore((s) => s.loaded);
  const devicesError = useDevicesStore((s) => s.error);
  const fetchDevices = useDevicesStore((s) => s.fetchDevices);
  const syncStates = useSyncStateStore((s) => s.syncStates);
  const onboardingComplete = useAppStore((s) => s.onboardingComplete);
  const tier = useTier();
  const activity = useActivity(syncStates);
  const { ingestion, uploadedCount, recent, retryAction, fixAction } = activity;

  const phones = devices.filter((d) => !d.forgottenAt);
  const syncing = Object.values(syncStates).some((s) => !s.paused);
  const header = <ActivityHeader role={activity.role} tier={tier} />;
  const notices = { activity, tier, onboardingComplete };
  // The page takes the library jobs' failures in every form it has, so each form shows them.
  const jobFailures = <AiJobFailures retryError={retryAction.error} fixError={fixAction.error} />;

  // Waiting while a figure is neither read nor failed; a failed one is said in its section.
  const waiting =
    (!devicesLoaded && devicesError === null) ||
    (ingestion === null && activity.ingestionError === null) ||
    (uploadedCount === null && activity.countError === null);
  if (waiting) {
    return (
      <div className="space-y-4 p-6" data-testid="activity-loading">
        <h1 className="text-2xl font-semibold">{t('title')}</h1>
        <CityNamesNotice />
        {jobFailures}
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className="h-20 animate-pulse rounded-lg bg-surface-raised" />
        ))}
      </div>
    );
  }

  const ingestionTotal =
    ingestion === null
      ? null
      : ingestion.queued + ingestion.thumbnailing + ingestion.processing + ingestion.thumbnailed + ingestion.done + ingestion.errors;
  // The first-sync guide only when the server said there is nothing: a failed read is not "nothing".
  if (devicesLoaded && phones.length === 0 && uploadedCount === 0 && ingestionTotal === 0) {
    return (
      <div className="space-y-4 p-6" data-testid="activity-empty">
        {header}
        <ActivityNotices {...notices} />
        {jobFailures}
        <FirstSyncGuide />
      </div>
    );
  }

  const rows =
    ingestion === null
      ? null
      : aiRows({ ingestion, scan: activity.scan, modelLoading: activity.modelLoading, captioning: activity.captioning, rebuild: activity.rebuild });
  const canFixThumbnails = (recent?.files ?? []).some((f) => !f.thumbAvailable && (f.mimeType ?? '').startsWith('image'));

  return (
    <div className="space-y-6 p-6" data-testid="activity-page">
      {header}
      <div className="space-y-3">
        <ActivityNotices {...notices} allWarnings />
      </div>

      <section data-testid="activity-devices">
        <SectionHeading>{t('devices.section')}</SectionHeading>
        {devicesLoaded ? (
          <DeviceCards devices={devices} syncStates={syncStates} />
        ) : (
          <div data-testid="activity-devices-failed">
            <LoadFailed error={devicesError ?? ''} onRetry={() => void fetchDevices({ force: true })} />
          </div>
        )}
      </section>

      {recent !== null ? (
        <RecentFilesSection files={recent.files} window={recent.window} devices={devices} syncing={syncing} />
      ) : (
        <section data-testid="recent-files-section">
          <SectionHeading>{t('recentFiles.section24h')}</SectionHeading>
          {activity.recentError === null ? (
            <p className="text-sm text-text-secondary">{t('common:state.loading')}</p>
          ) : (
            <div data-testid="recent-files-failed">
              <LoadFailed error={activity.recentError} onRetry={activity.reloadRecent} />
            </div>
          )}
        </section>
      )}

      <section>
        <SectionHeading>{t('aiProcessing.section')}</SectionHeading>
        {jobFailures}
        {rows === null ? (
          <div data-testid="ai-processing-failed">
            <LoadFailed error={activity.ingestionError ?? ''} onRetry={activity.reloadIngestion} />
          </div>
        ) : (
          <AiProcessingSection
            rows={rows}
            retrying={retryAction.busy}
            fixing={fixAction.busy}
            canFixThumbnails={canFixThumbnails}
            onRetry={() => void activity.retry()}
            onFixThumbnails={() => void activity.fixThumbnails()}
          />
        )}
      </section>

      {uploadedCount === null ? (
        <section data-testid="activity-library">
          <SectionHeading>{t('library.section')}</SectionHeading>
          <div data-testid="library-count-failed">
            <LoadFailed error={activity.countError ?? ''} onRetry={activity.reloadCount} />
          </div>
        </section>
      ) : (
        <LibrarySection uploadedCount={uploadedCount} />
      )}
      <RecentSyncSection sessions={activity.sessions} sessionsError={activity.sessionsError} resetNotice={activity.resetNotice} />
    </div>
  );
}
