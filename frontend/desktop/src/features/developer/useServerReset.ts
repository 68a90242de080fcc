// The reset card's state: what blocks a reset (work in progress), the two
// confirmations, the run, and the computer sync the server paused after it.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject, toIngestionStatus, type IngestionStatus } from '../../api/records';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { SHARED_WORK, saidText, useSharedAction, type Said } from '../../api/sharedAction';
import { useAction, useLatest } from '../../api/useRequest';
import { usePolling } from '../../components/usePolling';
import { useChatStore } from '../../stores/chatStore';
import { STATUS_POLL_MS, applySyncStats, nextResetStep, resetBlocker, toResetAnswer, type ResetStep } from './model';

/** A reset whose library is gone but whose files on disk partly stay. */
class DiskCleanupError extends Error {
  constructor(readonly reason: string) {
    super(reason);
  }
}

// The reset ran but its disk clean-up did not: said in words of its own, not as a failed reset.
const resetFailure = (e: unknown): Said | null =>
  e instanceof DiskCleanupError ? { key: 'settings:debug.reset.diskCleanupFailed', values: { error: e.reason } } : null;

export function useServerReset() {
  const { t } = useTranslation('settings');
  const clearChat = useChatStore((s) => s.clearChat);
  const [status, setStatus] = useState<IngestionStatus | null>(null);
  const [syncPaused, setSyncPaused] = useState(false);
  const restoreAction = useAction('[DeveloperTools] resuming computer sync failed:', (error) =>
    t('debug.reset.computerSyncRestoreFailed', { error }),
  );
  const syncRead = useLatest('[DeveloperTools] sync status read failed:');
  const [step, setStep] = useState<ResetStep>('idle');
  // The reset's failure, kept as words so it follows the window's language.
  const [error, setError] = useState<Said | null>(null);
  // The reset outlives the tab: a later visit shows it running, and its end is shown here or said where the user is.
  const resetAction = useSharedAction(SHARED_WORK.serverReset, '[DeveloperTools] reset failed:', {
    onTold: (told) => {
      if (told.failed) {
        setError(told.said);
        setStep('error');
        return;
      }
      setSyncPaused(told.value === true);
      setStep('done');
    },
  });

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
    setError(null);
    await resetAction.run(
      async () => {
        const answer = toResetAnswer(await requestJson('/api/debug/reset', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }));
        // The server's library is gone whether or not this view still is: so is the chat about it.
        clearChat();
        if (answer.diskCleanupError !== null) throw new DiskCleanupError(answer.diskCleanupError);
        return answer.computerSyncPaused;
      },
      { tell: () => ({ key: 'settings:debug.reset.success' }), describe: resetFailure },
    );
  };

  const restore = () => restoreAction.run(() => requestJson('/api/sync/resume', { method: 'POST' }), { ok: () => setSyncPaused(false) });

  return {
    blocker,
    step: resetAction.busy ? 'running' : step,
    error: error === null ? '' : saidText(error),
    press,
    cancel: () => setStep('idle'),
    syncPaused,
    restoring: restoreAction.busy,
    restoreError: restoreAction.error,
    restore,
  };
}
