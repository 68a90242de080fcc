// The reset card's state: what blocks a reset (work in progress), the two
// confirmations, the run, and the computer sync the server paused after it.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toIngestionStatus, type IngestionStatus } from '../../api/records';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { useAction, useLatest } from '../../api/useRequest';
import { usePolling } from '../../components/usePolling';
import { useChatStore } from '../../stores/chatStore';
import { STATUS_POLL_MS, applySyncStats, nextResetStep, resetBlocker, toResetAnswer, type ResetStep } from './model';

export function useServerReset() {
  const { t } = useTranslation('settings');
  const clearChat = useChatStore((s) => s.clearChat);
  const [status, setStatus] = useState<IngestionStatus | null>(null);
  const [syncPaused, setSyncPaused] = useState(false);
  const restoreAction = useAction('[DeveloperTools] resuming computer sync failed:', (error) =>
    t('debug.reset.computerSyncRestoreFailed', { error }),
  );
  const resetAction = useAction('[DeveloperTools] reset failed:');
  const syncRead = useLatest('[DeveloperTools] sync status read failed:');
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
    void syncRead.run((signal) => requestJson('/api/sync/status', { signal }), {
      ok: (raw) => setSyncPaused(isPlainObject(raw) && raw.computerSyncPausedAfterReset === true),
    });
  }, [syncRead]);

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
    await resetAction.run(
      async () => {
        const answer = toResetAnswer(await requestJson('/api/debug/reset', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }));
        // The server's library is gone whether or not this view still is: so is the chat about it.
        clearChat();
        return answer;
      },
      {
        ok: (answer) => {
          if (answer.diskCleanupError !== null) {
            setError(t('debug.reset.diskCleanupFailed', { error: answer.diskCleanupError }));
            setStep('error');
          } else {
            setSyncPaused(answer.computerSyncPaused);
            setStep('done');
          }
        },
        fail: (text) => {
          setError(t('debug.reset.error', { error: text }));
          setStep('error');
        },
      },
    );
  };

  const restore = () => restoreAction.run(() => requestJson('/api/sync/resume', { method: 'POST' }), { ok: () => setSyncPaused(false) });

  return {
    blocker,
    step,
    error,
    press,
    cancel: () => setStep('idle'),
    syncPaused,
    restoring: restoreAction.busy,
    restoreError: restoreAction.error,
    restore,
  };
}
