// The reset card's state: what blocks a reset (work in progress), the two
// confirmations, the run, and the computer sync the server paused after it.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toIngestionStatus, type IngestionStatus } from '../../api/records';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { usePolling } from '../../components/usePolling';
import { useChatStore } from '../../stores/chatStore';
import { STATUS_POLL_MS, applySyncStats, errorText, nextResetStep, resetBlocker, toResetAnswer, type ResetStep } from './model';
import { useAlive } from './useMaintenanceRuns';

export function useServerReset() {
  const { t } = useTranslation('settings');
  const clearChat = useChatStore((s) => s.clearChat);
  const alive = useAlive();
  const [status, setStatus] = useState<IngestionStatus | null>(null);
  const [syncPaused, setSyncPaused] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const [restoreError, setRestoreError] = useState<string | null>(null);
  const [step, setStep] = useState<ResetStep>('idle');
  const [error, setError] = useState('');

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
  }, [alive]);

  useServerEventHandler('sync:stats', (raw) => setStatus((prev) => applySyncStats(prev, raw)));

  const blocker = resetBlocker(status);
  // Work that starts during the confirmation ends it: the user sees why, rather than a button that does nothing.
  useEffect(() => {
    if (blocker && (step === 'confirming' || step === 'confirming2')) setStep('idle');
  }, [blocker, step]);

  const press = async () => {
    if (blocker) return;
    const next = nextResetStep(step);
    if (next !== 'running') {
      if (next !== null) setStep(next);
      return;
    }
    setStep('running');
    setError('');
    try {
      const answer = toResetAnswer(await requestJson('/api/debug/reset', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }));
      clearChat();
      if (!alive.current) return;
      if (answer.diskCleanupError !== null) {
        setError(t('debug.reset.diskCleanupFailed', { error: answer.diskCleanupError }));
        setStep('error');
      } else {
        setSyncPaused(answer.computerSyncPaused);
        setStep('done');
      }
    } catch (e) {
      if (!alive.current) return;
      setError(t('debug.reset.error', { error: errorText(e) }));
      setStep('error');
    }
  };

  const restore = async () => {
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

  return { blocker, step, error, press, cancel: () => setStep('idle'), syncPaused, restoring, restoreError, restore };
}
