// Maintenance actions of the local sync server for diagnosis and recovery. The
// server does the work; each card shows its own progress and result.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { SHARED_WORK, type Said } from '../../api/sharedAction';
import { readFaceConfidencePreference, saveFaceConfidencePreference } from '../people/model';
import { DeveloperCard } from './DeveloperCard';
import { CleanupCard, HistoryCard, IntegrityCard, MigrationCard } from './MaintenanceCards';
import { hasIntegrityIssues, toCleanupResult, toIntegrityResult, type IntegrityResult } from './model';
import { ResetCard } from './ResetCard';
import { useHistoryCleanup, useMaintenanceRun, useMigration } from './useMaintenanceRuns';
import { useServerReset } from './useServerReset';

const checkIntegrity = async () => toIntegrityResult(await requestJson('/api/debug/thumbnail-integrity', { timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }));
const cleanThumbs = async () =>
  toCleanupResult(await requestJson('/api/library/cleanup-orphaned-thumbs', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }));

// What a finished check or clean-up says when the tab is closed; the cards show more of it.
const integrityTold = (r: IntegrityResult): Said => ({
  key: hasIntegrityIssues(r) ? 'settings:debug.integrity.issuesFound' : 'settings:debug.integrity.allOK',
  values: { ok: r.ok, total: r.total },
});
const cleanupTold = (r: { deleted: number; kept: number }): Said => ({ key: 'settings:debug.cleanup.success', values: r });

export function DeveloperToolsTab() {
  const { t } = useTranslation('settings');
  const migration = useMigration();
  const integrity = useMaintenanceRun(SHARED_WORK.thumbnailCheck, '[DeveloperTools] thumbnail integrity check failed:', checkIntegrity, integrityTold, 'settings:debug.integrity.error');
  const cleanup = useMaintenanceRun(SHARED_WORK.thumbnailCleanup, '[DeveloperTools] thumbnail clean-up failed:', cleanThumbs, cleanupTold, 'settings:debug.cleanup.error');
  const history = useHistoryCleanup();
  const reset = useServerReset();
  const [faceConfidence, setFaceConfidence] = useState(readFaceConfidencePreference);

  const onFaceConfidence = (on: boolean) => {
    setFaceConfidence(on);
    saveFaceConfidencePreference(on);
  };

  return (
    <div className="space-y-6" data-testid="developer-tab">
      <header>
        <h2 className="text-xl font-semibold text-text-primary">{t('debug.title')}</h2>
        <p className="text-sm text-text-secondary">{t('debug.description')}</p>
      </header>

      <DeveloperCard testId="debug-face-confidence" title={t('debug.peopleFaceConfidence.title')} description={t('debug.peopleFaceConfidence.description')}>
        <label className="flex items-center gap-2 text-sm text-text-primary">
          <input type="checkbox" checked={faceConfidence} onChange={(e) => onFaceConfidence(e.target.checked)} data-testid="face-confidence-toggle" />
          {t('debug.peopleFaceConfidence.title')}
        </label>
      </DeveloperCard>

      <MigrationCard migration={migration} />
      <IntegrityCard run={integrity} />
      <CleanupCard run={cleanup} />
      <HistoryCard history={history} />
      <ResetCard reset={reset} />
    </div>
  );
}
