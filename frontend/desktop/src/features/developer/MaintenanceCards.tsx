// The cards of the server's maintenance work: the flat-media migration, the
// thumbnail check and clean-up, and old sync history. Their state comes from useMaintenanceRuns.
import { useTranslation } from 'react-i18next';
import { useSafeAnswer } from '../../components/safeAnswer';
import { DeveloperCard, button, dangerButton } from './DeveloperCard';
import { MIGRATION_SAMPLE_LIMIT, hasIntegrityIssues, type IntegrityResult } from './model';
import type { useHistoryCleanup, useMaintenanceRun, useMigration } from './useMaintenanceRuns';

export function MigrationCard({ migration: m }: { migration: ReturnType<typeof useMigration> }) {
  const { t } = useTranslation('settings');
  const { step, plan } = m;
  const showPlan = plan !== null && (step === 'planned' || step === 'running' || step === 'done');
  return (
    <DeveloperCard testId="debug-migration" title={t('debug.migration.title')} description={t('debug.migration.description')}>
      <button type="button" className={button} disabled={step === 'planning' || step === 'running'} onClick={() => void m.preview()}>
        {step === 'planning' ? t('debug.migration.planning') : t('debug.migration.button')}
      </button>
      {step === 'running' && plan === null && (
        // A move started on an earlier visit of the tab: its plan is not here, its run is.
        <p className="text-sm text-text-primary" data-testid="migration-state">
          {t('debug.migration.running')}
        </p>
      )}
      {showPlan && plan && (
        <div className="space-y-2 text-sm" data-testid="migration-plan">
          <p className={step === 'done' ? 'font-medium text-status-green' : 'text-text-primary'} data-testid="migration-state">
            {step === 'done'
              ? t('debug.migration.done', { count: plan.count })
              : step === 'running'
                ? t('debug.migration.running')
                : t('debug.migration.planned', { count: plan.count })}
          </p>
          <p className="break-all text-text-secondary">{t('debug.migration.mediaRoot', { path: plan.mediaRoot })}</p>
          {plan.unattributedAssignedCount > 0 && plan.unattributedTargetDevice && (
            <p className="text-warning-text" data-testid="migration-unattributed">
              {t('debug.migration.unattributedWarning', {
                count: plan.unattributedAssignedCount,
                device: plan.unattributedTargetDevice.displayName,
                folder: plan.unattributedTargetDevice.folderKey,
              })}
            </p>
          )}
          {plan.backupPath && <p className="break-all text-text-secondary">{t('debug.migration.backup', { path: plan.backupPath })}</p>}
          {plan.sampleItems.length > 0 && (
            <div>
              <p className="font-medium text-text-primary">{t('debug.migration.sample')}</p>
              <ul className="space-y-1 font-mono text-xs text-text-secondary">
                {plan.sampleItems.slice(0, MIGRATION_SAMPLE_LIMIT).map((item, i) => (
                  <li key={i} className="break-all" data-testid="migration-sample-item">
                    <div>{item.from}</div>
                    <div>→ {item.to}</div>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {step === 'planned' && plan.count > 0 && (
            <label className="flex items-center gap-2 text-text-primary">
              <input type="checkbox" checked={m.reviewed} onChange={(e) => m.setReviewed(e.target.checked)} data-testid="migration-reviewed" />
              {t('debug.migration.confirm')}
            </label>
          )}
          {(step === 'planned' || step === 'running') && plan.count > 0 && (
            <button
              data-destructive
              type="button"
              className={dangerButton}
              data-testid="migration-execute"
              disabled={!m.reviewed || step === 'running'}
              onClick={() => void m.execute()}
            >
              {step === 'running' ? t('debug.migration.running') : t('debug.migration.execute')}
            </button>
          )}
        </div>
      )}
      {step === 'error' && (
        <p className="text-sm text-status-red" data-testid="migration-error">
          {m.error}
        </p>
      )}
    </DeveloperCard>
  );
}

export function IntegrityCard({ run }: { run: ReturnType<typeof useMaintenanceRun<IntegrityResult>> }) {
  const { t } = useTranslation('settings');
  const { step, result: integrity } = run;
  return (
    <DeveloperCard testId="debug-integrity" title={t('debug.integrity.title')} description={t('debug.integrity.description')}>
      <button type="button" className={button} disabled={step === 'running'} onClick={() => void run.start()}>
        {step === 'running' ? t('debug.integrity.checking') : t('debug.integrity.button')}
      </button>
      {step === 'done' && integrity && (
        <div className="space-y-1 text-sm" data-testid="integrity-result">
          <p className={hasIntegrityIssues(integrity) ? 'font-medium text-warning-text' : 'font-medium text-status-green'}>
            {hasIntegrityIssues(integrity)
              ? t('debug.integrity.issuesFound', { ok: integrity.ok, total: integrity.total })
              : t('debug.integrity.allOK', { ok: integrity.ok, total: integrity.total })}
          </p>
          {integrity.stale_name > 0 && <p className="text-text-secondary">{t('debug.integrity.stale', { count: integrity.stale_name })}</p>}
          {integrity.missing > 0 && <p className="text-text-secondary">{t('debug.integrity.missing', { count: integrity.missing })}</p>}
          {integrity.no_thumbnail > 0 && <p className="text-text-secondary">{t('debug.integrity.noThumbnail', { count: integrity.no_thumbnail })}</p>}
        </div>
      )}
      {step === 'error' && (
        <p role="alert" className="text-sm text-status-red" data-testid="integrity-error">
          {run.error}
        </p>
      )}
    </DeveloperCard>
  );
}

export function CleanupCard({ run }: { run: ReturnType<typeof useMaintenanceRun<{ deleted: number; kept: number }>> }) {
  const { t } = useTranslation('settings');
  const { step, result: cleanup } = run;
  return (
    <DeveloperCard testId="debug-cleanup" title={t('debug.cleanup.title')} description={t('debug.cleanup.description')}>
      <button data-destructive type="button" className={button} disabled={step === 'running'} onClick={() => void run.start()}>
        {step === 'running' ? t('debug.cleanup.cleaning') : t('debug.cleanup.button')}
      </button>
      {step === 'done' && cleanup && (
        <p className="text-sm text-status-green" data-testid="cleanup-result">
          {t('debug.cleanup.success', cleanup)}
        </p>
      )}
      {step === 'error' && (
        <p role="alert" className="text-sm text-status-red" data-testid="cleanup-error">
          {run.error}
        </p>
      )}
    </DeveloperCard>
  );
}

export function HistoryCard({ history: h }: { history: ReturnType<typeof useHistoryCleanup> }) {
  const { t } = useTranslation('settings');
  const { step } = h;
  const cancel = useSafeAnswer(step === 'confirming');
  return (
    <DeveloperCard testId="debug-history" title={t('debug.syncHistoryCleanup.title')} description={t('debug.syncHistoryCleanup.description')}>
      {step === 'confirming' && <p className="text-sm text-warning-text">{t('debug.syncHistoryCleanup.confirm')}</p>}
      <div className="flex gap-2">
        <button data-destructive type="button" className={step === 'confirming' ? dangerButton : button} disabled={step === 'running'} onClick={() => void h.press()}>
          {step === 'confirming'
            ? t('debug.syncHistoryCleanup.confirmButton')
            : step === 'running'
              ? t('debug.syncHistoryCleanup.running')
              : t('debug.syncHistoryCleanup.button')}
        </button>
        {step === 'confirming' && (
          <button ref={cancel} type="button" className={button} onClick={h.cancel}>
            {t('common:action.cancel')}
          </button>
        )}
      </div>
      {step === 'done' && (
        <p className="text-sm text-status-green" data-testid="history-result">
          {t('debug.syncHistoryCleanup.success', { count: h.deleted })}
        </p>
      )}
      {step === 'error' && <p className="text-sm text-status-red">{h.error}</p>}
    </DeveloperCard>
  );
}
