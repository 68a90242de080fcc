// Maintenance actions of the local sync server for diagnosis and recovery. The
// server does the work; each card shows its own progress and result.
import clsx from 'clsx';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { usePolling } from '../../components/usePolling';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toIngestionStatus, type IngestionStatus } from '../../api/records';
import { useChatStore } from '../../stores/chatStore';
import { readFaceConfidencePreference, saveFaceConfidencePreference } from '../people/model';
import {
  MIGRATION_SAMPLE_LIMIT,
  STATUS_POLL_MS,
  applySyncStats,
  errorText,
  hasIntegrityIssues,
  resetBlocker,
  toCleanupResult,
  toIntegrityResult,
  toMigrationPlan,
  type IntegrityResult,
  type MigrationPlan,
} from './model';

type ResetStep = 'idle' | 'confirming' | 'confirming2' | 'running' | 'done' | 'error';
type MigrationStep = 'idle' | 'planning' | 'planned' | 'running' | 'done' | 'error';
type SimpleStep = 'idle' | 'running' | 'done' | 'error';
type HistoryStep = 'idle' | 'confirming' | 'running' | 'done' | 'error';

const button =
  'rounded-md border border-border px-3 py-1.5 text-sm text-text-primary hover:bg-surface-raised disabled:cursor-not-allowed disabled:opacity-50';
const dangerButton = 'rounded-md bg-status-red px-3 py-1.5 text-sm font-medium text-white hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-50';

function Card({ testId, title, description, children }: { testId: string; title: string; description?: string; children: ReactNode }) {
  return (
    <section className="space-y-3 rounded-lg border border-border bg-surface p-4" data-testid={testId}>
      <div>
        <h3 className="text-base font-semibold text-text-primary">{title}</h3>
        {description && <p className="text-sm text-text-secondary">{description}</p>}
      </div>
      {children}
    </section>
  );
}

export function DeveloperToolsTab() {
  const { t } = useTranslation('settings');
  const clearChat = useChatStore((s) => s.clearChat);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const [faceConfidence, setFaceConfidence] = useState(readFaceConfidencePreference);
  const [status, setStatus] = useState<IngestionStatus | null>(null);
  const [syncPaused, setSyncPaused] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const [restoreError, setRestoreError] = useState<string | null>(null);

  const [resetStep, setResetStep] = useState<ResetStep>('idle');
  const [resetError, setResetError] = useState('');

  const [migrationStep, setMigrationStep] = useState<MigrationStep>('idle');
  const [plan, setPlan] = useState<MigrationPlan | null>(null);
  const [migrationError, setMigrationError] = useState('');
  const [reviewed, setReviewed] = useState(false);

  const [integrityStep, setIntegrityStep] = useState<SimpleStep>('idle');
  const [integrity, setIntegrity] = useState<IntegrityResult | null>(null);
  const [integrityError, setIntegrityError] = useState('');

  const [cleanupStep, setCleanupStep] = useState<SimpleStep>('idle');
  const [cleanup, setCleanup] = useState<{ deleted: number; kept: number } | null>(null);
  const [cleanupError, setCleanupError] = useState('');

  const [historyStep, setHistoryStep] = useState<HistoryStep>('idle');
  const [deletedSessions, setDeletedSessions] = useState(0);
  const [historyError, setHistoryError] = useState('');

  usePolling(async (signal) => {
    try {
      const next = toIngestionStatus(await requestJson('/api/ingestion/status', { signal }));
      if (!signal.aborted) setStatus(next);
    } catch {
      // the last status stands
    }
  }, STATUS_POLL_MS);

  useEffect(() => {
    void (async () => {
      try {
        const raw = await requestJson('/api/sync/status');
        if (alive.current) setSyncPaused(isPlainObject(raw) && raw.computerSyncPausedAfterReset === true);
      } catch {
        // nothing changes
      }
    })();
  }, []);

  useServerEventHandler('sync:stats', (raw) => setStatus((prev) => applySyncStats(prev, raw)));

  const blocker = resetBlocker(status);
  // Work that starts during the confirmation ends it: the user sees why, rather than a button that does nothing.
  useEffect(() => {
    if (blocker && (resetStep === 'confirming' || resetStep === 'confirming2')) setResetStep('idle');
  }, [blocker, resetStep]);

  const onFaceConfidence = (on: boolean) => {
    setFaceConfidence(on);
    saveFaceConfidencePreference(on);
  };

  // ---- Migration ----
  const previewMigration = async () => {
    setMigrationStep('planning');
    setMigrationError('');
    setPlan(null);
    setReviewed(false);
    try {
      const next = toMigrationPlan(await requestJson('/api/debug/flat-media-migration'));
      if (!alive.current) return;
      setPlan(next);
      setMigrationStep('planned');
    } catch (e) {
      if (!alive.current) return;
      setMigrationError(errorText(e));
      setMigrationStep('error');
    }
  };

  const executeMigration = async () => {
    if (!reviewed || migrationStep !== 'planned') return;
    setMigrationStep('running');
    try {
      const result = toMigrationPlan(
        await requestJson('/api/debug/flat-media-migration/execute', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ confirmMigrationReviewed: true }),
          timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS,
        }),
      );
      if (!alive.current) return;
      setPlan(result);
      setMigrationStep('done');
    } catch (e) {
      if (!alive.current) return;
      setMigrationError(errorText(e));
      setMigrationStep('error');
    }
  };

  // ---- Thumbnails ----
  const checkIntegrity = async () => {
    setIntegrityStep('running');
    setIntegrityError('');
    try {
      const r = toIntegrityResult(await requestJson('/api/debug/thumbnail-integrity', { timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }));
      if (!alive.current) return;
      setIntegrity(r);
      setIntegrityStep('done');
    } catch (e) {
      if (!alive.current) return;
      setIntegrityError(errorText(e));
      setIntegrityStep('error');
    }
  };

  const cleanThumbs = async () => {
    setCleanupStep('running');
    setCleanupError('');
    try {
      const r = toCleanupResult(await requestJson('/api/library/cleanup-orphaned-thumbs', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }));
      if (!alive.current) return;
      setCleanup(r);
      setCleanupStep('done');
    } catch (e) {
      if (!alive.current) return;
      setCleanupError(errorText(e));
      setCleanupStep('error');
    }
  };

  // ---- Sync history ----
  const onHistoryButton = async () => {
    if (historyStep === 'running') return;
    if (historyStep !== 'confirming') {
      setDeletedSessions(0);
      setHistoryError('');
      setHistoryStep('confirming');
      return;
    }
    setHistoryStep('running');
    try {
      const raw = await requestJson('/api/debug/sync-history/delete-old', { method: 'POST' });
      if (!alive.current) return;
      const n = isPlainObject(raw) && typeof raw.deletedSessions === 'number' && Number.isFinite(raw.deletedSessions) ? raw.deletedSessions : 0;
      setDeletedSessions(n);
      setHistoryStep('done');
    } catch (e) {
      if (!alive.current) return;
      setHistoryError(errorText(e));
      setHistoryStep('error');
    }
  };

  // ---- Reset ----
  const onResetButton = async () => {
    if (blocker) return;
    if (resetStep === 'idle' || resetStep === 'done' || resetStep === 'error') {
      setResetStep('confirming');
      return;
    }
    if (resetStep === 'confirming') {
      setResetStep('confirming2');
      return;
    }
    if (resetStep !== 'confirming2') return;
    setResetStep('running');
    setResetError('');
    try {
      const raw = await requestJson('/api/debug/reset', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
      const o = isPlainObject(raw) ? raw : {};
      clearChat();
      if (!alive.current) return;
      if (o.diskCleanupFailed === true) {
        setResetError(t('debug.reset.diskCleanupFailed', { error: typeof o.diskCleanupError === 'string' ? o.diskCleanupError : '' }));
        setResetStep('error');
      } else {
        setSyncPaused(o.computerSyncPaused === true);
        setResetStep('done');
      }
    } catch (e) {
      if (!alive.current) return;
      setResetError(t('debug.reset.error', { error: errorText(e) }));
      setResetStep('error');
    }
  };

  const restoreComputerSync = async () => {
    setRestoring(true);
    setRestoreError(null);
    try {
      await requestJson('/api/sync/resume', { method: 'POST' });
      if (alive.current) setSyncPaused(false);
    } catch (e) {
      if (alive.current) setRestoreError(t('debug.reset.computerSyncRestoreFailed', { error: errorText(e) }));
    } finally {
      if (alive.current) setRestoring(false);
    }
  };

  const resetLabel =
    resetStep === 'confirming'
      ? t('debug.reset.confirmYes')
      : resetStep === 'confirming2'
        ? t('debug.reset.confirmFinal')
        : resetStep === 'running'
          ? t('debug.reset.resetting')
          : t('debug.reset.button');
  const showPlan = plan !== null && (migrationStep === 'planned' || migrationStep === 'running' || migrationStep === 'done');

  return (
    <div className="space-y-6" data-testid="developer-tab">
      <header>
        <h2 className="text-xl font-semibold text-text-primary">{t('debug.title')}</h2>
        <p className="text-sm text-text-secondary">{t('debug.description')}</p>
      </header>

      <Card testId="debug-face-confidence" title={t('debug.peopleFaceConfidence.title')} description={t('debug.peopleFaceConfidence.description')}>
        <label className="flex items-center gap-2 text-sm text-text-primary">
          <input type="checkbox" checked={faceConfidence} onChange={(e) => onFaceConfidence(e.target.checked)} data-testid="face-confidence-toggle" />
          {t('debug.peopleFaceConfidence.title')}
        </label>
      </Card>

      <Card testId="debug-migration" title={t('debug.migration.title')} description={t('debug.migration.description')}>
        <button
          type="button"
          className={button}
          disabled={migrationStep === 'planning' || migrationStep === 'running'}
          onClick={() => void previewMigration()}
        >
          {migrationStep === 'planning' ? t('debug.migration.planning') : t('debug.migration.button')}
        </button>
        {showPlan && plan && (
          <div className="space-y-2 text-sm" data-testid="migration-plan">
            <p className={migrationStep === 'done' ? 'font-medium text-status-green' : 'text-text-primary'} data-testid="migration-state">
              {migrationStep === 'done'
                ? t('debug.migration.done', { count: plan.count })
                : migrationStep === 'running'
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
            {migrationStep === 'planned' && plan.count > 0 && (
              <label className="flex items-center gap-2 text-text-primary">
                <input type="checkbox" checked={reviewed} onChange={(e) => setReviewed(e.target.checked)} data-testid="migration-reviewed" />
                {t('debug.migration.confirm')}
              </label>
            )}
            {(migrationStep === 'planned' || migrationStep === 'running') && plan.count > 0 && (
              <button
                type="button"
                className={dangerButton}
                data-testid="migration-execute"
                disabled={!reviewed || migrationStep === 'running'}
                onClick={() => void executeMigration()}
              >
                {migrationStep === 'running' ? t('debug.migration.running') : t('debug.migration.execute')}
              </button>
            )}
          </div>
        )}
        {migrationStep === 'error' && (
          <p className="text-sm text-status-red" data-testid="migration-error">
            {t('debug.migration.error', { error: migrationError })}
          </p>
        )}
      </Card>

      <Card testId="debug-integrity" title={t('debug.integrity.title')} description={t('debug.integrity.description')}>
        <button type="button" className={button} disabled={integrityStep === 'running'} onClick={() => void checkIntegrity()}>
          {integrityStep === 'running' ? t('debug.integrity.checking') : t('debug.integrity.button')}
        </button>
        {integrityStep === 'done' && integrity && (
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
        {integrityStep === 'error' && <p className="text-sm text-status-red">{t('debug.integrity.error', { error: integrityError })}</p>}
      </Card>

      <Card testId="debug-cleanup" title={t('debug.cleanup.title')} description={t('debug.cleanup.description')}>
        <button type="button" className={button} disabled={cleanupStep === 'running'} onClick={() => void cleanThumbs()}>
          {cleanupStep === 'running' ? t('debug.cleanup.cleaning') : t('debug.cleanup.button')}
        </button>
        {cleanupStep === 'done' && cleanup && (
          <p className="text-sm text-status-green" data-testid="cleanup-result">
            {t('debug.cleanup.success', cleanup)}
          </p>
        )}
        {cleanupStep === 'error' && <p className="text-sm text-status-red">{t('debug.cleanup.error', { error: cleanupError })}</p>}
      </Card>

      <Card testId="debug-history" title={t('debug.syncHistoryCleanup.title')} description={t('debug.syncHistoryCleanup.description')}>
        {historyStep === 'confirming' && <p className="text-sm text-warning-text">{t('debug.syncHistoryCleanup.confirm')}</p>}
        <div className="flex gap-2">
          <button
            type="button"
            className={historyStep === 'confirming' ? dangerButton : button}
            disabled={historyStep === 'running'}
            onClick={() => void onHistoryButton()}
          >
            {historyStep === 'confirming'
              ? t('debug.syncHistoryCleanup.confirmButton')
              : historyStep === 'running'
                ? t('debug.syncHistoryCleanup.running')
                : t('debug.syncHistoryCleanup.button')}
          </button>
          {historyStep === 'confirming' && (
            <button type="button" className={button} onClick={() => setHistoryStep('idle')}>
              {t('common:action.cancel')}
            </button>
          )}
        </div>
        {historyStep === 'done' && (
          <p className="text-sm text-status-green" data-testid="history-result">
            {t('debug.syncHistoryCleanup.success', { count: deletedSessions })}
          </p>
        )}
        {historyStep === 'error' && <p className="text-sm text-status-red">{t('debug.syncHistoryCleanup.error', { error: historyError })}</p>}
      </Card>

      <Card testId="debug-reset" title={t('debug.reset.title')} description={t('debug.reset.description')}>
        {blocker && resetStep !== 'running' && (
          <p className="text-sm text-warning-text" data-testid="reset-blocker">
            {t(blocker)}
          </p>
        )}
        {resetStep === 'confirming2' && (
          <p className="text-sm font-medium text-status-red" data-testid="reset-warning">
            {t('debug.reset.warning')}
          </p>
        )}
        <div className="flex gap-2">
          <button
            type="button"
            className={clsx(resetStep === 'idle' ? button : dangerButton)}
            data-testid="reset-button"
            disabled={resetStep === 'running' || blocker !== null}
            onClick={() => void onResetButton()}
          >
            {resetLabel}
          </button>
          {(resetStep === 'confirming' || resetStep === 'confirming2') && (
            <button type="button" className={button} onClick={() => setResetStep('idle')}>
              {t('common:action.cancel')}
            </button>
          )}
        </div>
        {resetStep === 'done' && (
          <p className="text-sm text-status-green" data-testid="reset-result">
            {t('debug.reset.success')}
          </p>
        )}
        {resetStep === 'error' && (
          <p className="text-sm text-status-red" data-testid="reset-error">
            {resetError}
          </p>
        )}
        {syncPaused && (
          <div className="space-y-2 rounded-md border border-status-yellow/50 bg-status-yellow/10 p-3 text-sm" data-testid="computer-sync-paused">
            <p className="font-medium text-warning-text">{t('debug.reset.computerSyncPausedTitle')}</p>
            <p className="text-text-secondary">{t('debug.reset.computerSyncPausedDescription')}</p>
            {restoreError && <p className="text-status-red">{restoreError}</p>}
            <button type="button" className={button} disabled={restoring} onClick={() => void restoreComputerSync()}>
              {restoring ? t('debug.reset.computerSyncRestoring') : t('debug.reset.computerSyncRestore')}
            </button>
          </div>
        )}
      </Card>
    </div>
  );
}
