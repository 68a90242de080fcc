// The maintenance cards' requests: each card runs one piece of server work and
// keeps its step, its answer and its error text. One run at a time; nothing is
// applied after unmount.
import { useState } from 'react';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { useAction } from '../../api/useRequest';
import { toDeletedSessions, toMigrationPlan, type MigrationPlan } from './model';

export type MigrationStep = 'idle' | 'planning' | 'planned' | 'running' | 'done' | 'error';
export type SimpleStep = 'idle' | 'running' | 'done' | 'error';
export type HistoryStep = 'idle' | 'confirming' | 'running' | 'done' | 'error';

/** One request per press: running, then its answer or its error (the short text). */
export function useMaintenanceRun<T>(what: string, work: () => Promise<T>) {
  const action = useAction(what);
  const [step, setStep] = useState<SimpleStep>('idle');
  const [result, setResult] = useState<T | null>(null);
  const start = async () => {
    if (action.busy) return;
    setStep('running');
    await action.run(work, {
      ok: (r) => {
        setResult(r);
        setStep('done');
      },
      fail: () => setStep('error'),
    });
  };
  return { step, result, error: action.error ?? '', start };
}

/** Preview the plan, tick that it was reviewed, then move. */
export function useMigration() {
  const action = useAction('[DeveloperTools] media migration failed:');
  const [step, setStep] = useState<MigrationStep>('idle');
  const [plan, setPlan] = useState<MigrationPlan | null>(null);
  const [reviewed, setReviewed] = useState(false);
  const failed = { fail: () => setStep('error') };

  const preview = async () => {
    if (action.busy) return;
    setStep('planning');
    setPlan(null);
    setReviewed(false);
    await action.run(async () => toMigrationPlan(await requestJson('/api/debug/flat-media-migration', { timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS })), {
      ok: (next) => {
        setPlan(next);
        setStep('planned');
      },
      ...failed,
    });
  };

  const execute = async () => {
    if (!reviewed || step !== 'planned' || action.busy) return;
    setStep('running');
    await action.run(
      async () =>
        toMigrationPlan(
          await requestJson('/api/debug/flat-media-migration/execute', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ confirmMigrationReviewed: true }),
            timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS,
          }),
        ),
      {
        ok: (result) => {
          setPlan(result);
          setStep('done');
        },
        ...failed,
      },
    );
  };

  return { step, plan, error: action.error ?? '', reviewed, setReviewed, preview, execute };
}

/** Old sync history: the first press asks, the second deletes. */
export function useHistoryCleanup() {
  const action = useAction('[DeveloperTools] sync history clean-up failed:');
  const [step, setStep] = useState<HistoryStep>('idle');
  const [deleted, setDeleted] = useState(0);

  const press = async () => {
    if (step === 'running' || action.busy) return;
    if (step !== 'confirming') {
      setDeleted(0);
      action.clearError();
      setStep('confirming');
      return;
    }
    setStep('running');
    await action.run(() => requestJson('/api/debug/sync-history/delete-old', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }), {
      ok: (raw) => {
        setDeleted(toDeletedSessions(raw));
        setStep('done');
      },
      fail: () => setStep('error'),
    });
  };

  return { step, deleted, error: action.error ?? '', press, cancel: () => setStep('idle') };
}
