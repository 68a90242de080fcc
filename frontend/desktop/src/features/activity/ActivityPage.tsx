// The start page: what the system is doing now and what it did lately. Its reads,
// events and actions are in useActivity; the notices, guide and sections are views beside it.
import { useTranslation } from 'react-i18next';
import { aiRows } from './activityModel';
import { ActivityHeader, ActivityNotices } from './ActivityNotices';
import { LibrarySection, RecentSyncSection } from './ActivitySummarySections';
import { AiProcessingSection } from './AiProcessingSection';
import { DeviceCards } from './DeviceCards';
import { FirstSyncGuide } from './FirstSyncGuide';
import { useActivity } from './useActivity';
import { CityNamesNotice } from '../../components/CityNamesNotice';
import { useTier } from '../../components/tier';
import { RecentFilesSection, SectionHeading } from '../recent/RecentFilesSection';
import { useAppStore } from '../../stores/appStore';
import { useDevicesStore } from '../../stores/devicesStore';
import { useSyncStateStore } from '../../stores/syncStateStore';

export function ActivityPage() {
  const { t } = useTranslation('activity');
  const devices = useDevicesStore((s) => s.devices);
  const devicesLoaded = useDevicesStore((s) => s.loaded);
  const syncStates = useSyncStateStore((s) => s.syncStates);
  const onboardingComplete = useAppStore((s) => s.onboardingComplete);
  const tier = useTier();
  const activity = useActivity(syncStates, t);
  const { ingestion, uploadedCount, recent, retryAction, fixAction } = activity;

  const phones = devices.filter((d) => !d.forgottenAt);
  const syncing = Object.values(syncStates).some((s) => !s.paused);
  const header = <ActivityHeader role={activity.role} tier={tier} />;
  const notices = { activity, tier, onboardingComplete };

  if (!devicesLoaded || ingestion === null || uploadedCount === null) {
    return (
      <div className="space-y-4 p-6" data-testid="activity-loading">
        <h1 className="text-2xl font-semibold">{t('title')}</h1>
        <CityNamesNotice />
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className="h-20 animate-pulse rounded-lg bg-surface-raised" />
        ))}
      </div>
    );
  }

  const ingestionTotal =
    ingestion.queued + ingestion.thumbnailing + ingestion.processing + ingestion.thumbnailed + ingestion.done + ingestion.errors;
  if (phones.length === 0 && uploadedCount === 0 && ingestionTotal === 0) {
    return (
      <div className="space-y-4 p-6" data-testid="activity-empty">
        {header}
        <ActivityNotices {...notices} />
        <FirstSyncGuide />
      </div>
    );
  }

  const rows = aiRows({ ingestion, scan: activity.scan, modelLoading: activity.modelLoading, captioning: activity.captioning, rebuild: activity.rebuild });
  const canFixThumbnails = recent.files.some((f) => !f.thumbAvailable && (f.mimeType ?? '').startsWith('image'));

  return (
    <div className="space-y-6 p-6" data-testid="activity-page">
      {header}
      <div className="space-y-3">
        <ActivityNotices {...notices} allWarnings />
      </div>

      <section data-testid="activity-devices">
        <SectionHeading>{t('devices.section')}</SectionHeading>
        <DeviceCards devices={devices} syncStates={syncStates} />
      </section>

      <RecentFilesSection files={recent.files} window={recent.window} devices={devices} syncing={syncing} />

      <section>
        <SectionHeading>{t('aiProcessing.section')}</SectionHeading>
        <AiProcessingSection
          rows={rows}
          retryError={retryAction.error}
          retrying={retryAction.busy}
          fixError={fixAction.error}
          fixing={fixAction.busy}
          canFixThumbnails={canFixThumbnails}
          onRetry={() => void activity.retry()}
          onFixThumbnails={() => void activity.fixThumbnails()}
        />
      </section>

      <LibrarySection uploadedCount={uploadedCount} />
      <RecentSyncSection sessions={activity.sessions} sessionsError={activity.sessionsError} resetNotice={activity.resetNotice} />
    </div>
  );
}
