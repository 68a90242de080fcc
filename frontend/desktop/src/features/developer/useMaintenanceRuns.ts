// The maintenance cards' requests: each card runs one piece of server work and
// keeps its step, its answer and its error text. The work outlives the tab: a
// later visit shows it running and refuses a second start, and its end is shown
// on the card, or said where the user is when the tab is closed.
import { useState } from 'react';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { useSharedAction, SHARED_WORK, type Said, type SharedWork } from '../../api/sharedAction';
import { useAction } from '../../api/useRequest';
import i18n from '../../i18n';
import { toDeletedSessions, toMigrationPlan, type MigrationPlan } from './model';

export type MigrationStep = 'idle' | 'planning' | 'planned' | 'running' | 'done' | 'error';
export type SimpleStep = 'idle' | 'running' | 'done' | 'error';
export type HistoryStep = 'idle' | 'confirming' | 'running' | 'done' | 'error';

/** A card's own words for its failure on the card; off it, the job's words are said. */
const failedWith = (key: string) => (error: string) => i18n.t(key, { error });

/** One request per press: running, then its answer or its error (in the card's own words). */
export function useMaintenanceRun<T>(work: SharedWork, what: string, run: () => Promise<T>, tell: (value: T) => Said, errorKey: string) {
  const [step, setStep] = useState<SimpleStep>('idle');
  const [result, setResult] = useState<T | null>(null);
  const action = useSharedAction(work, what, {
    describe: failedWith(errorKey),
    onTold: (told) => {
      // The value of this key's own work.
      if (!told.failed) setResult(told.value as T);
      setStep(told.failed ? 'error' : 'done');
    },
  });
  const start = async () => {
    if (action.busy) return;
    setStep('running');
    await action.run(run, { tell });
  };
  return { step: action.busy ? 'running' : step, result, error: action.error ?? '', start };
}

/** Preview the plan, tick that it was reviewed, then move. */
export function useMigration() {
  const [step, setStep] = useState<MigrationStep>('idle');
  const [plan, setPlan] = useState<MigrationPlan | null>(null);
  const [reviewed, setReviewed] = useState(false);
  // The move outlives the tab; the preview is this card's own read.
  const action = useSharedAction(SHARED_WORK.mediaMigration, '[DeveloperTools] media migration failed:', {
    describe: failedWith('settings:debug.migration.error'),
    onTold: (told) => {
      if (!told.failed) setPlan(told.value as MigrationPlan);
      setStep(told.failed ? 'error' : 'done');
    },
  });
  const planAction = useAction('[DeveloperTools] media migration plan failed:', failedWith('settings:debug.migration.error'));

  const preview = async () => {
    if (action.busy || planAction.busy) return;
    setStep('planning');
    setPlan(null);
    setReviewed(false);
    await planAction.run(async () => toMigrationPlan(await requestJson('/api/debug/flat-media-migration', { timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS })), {
      ok: (next) => {
        setPlan(next);
        setStep('planned');
      },
      fail: () => setStep('error'),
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
      { tell: (result) => ({ key: 'settings:debug.migration.done', values: { count: result.count } }) },
    );
  };

  return { step: action.busy ? 'running' : step, plan, error: planAction.error ?? action.error ?? '', reviewed, setReviewed, preview, execute };
}

/** Old sync history: the first press asks, the second deletes. */
export function useHistoryCleanup() {
  const [step, setStep] = useState<HistoryStep>('idle');
  const [deleted, setDeleted] = useState(0);
  const action = useSharedAction(SHARED_WORK.historyCleanup, '[DeveloperTools] sync history clean-up failed:', {
    describe: failedWith('settings:debug.syncHistoryCleanup.error'),
    onTold: (told) => {
      if (!told.failed) setDeleted(told.value as number);
      setStep(told.failed ? 'error' : 'done');
    },
  });

  const press = async () => {
    if (step === 'running' || action.busy) return;
    if (step !== 'confirming') {
      setDeleted(0);
      action.clearError();
      setStep('confirming');
      return;
    }
    setStep('running');
    await action.run(
      async () => toDeletedSessions(await requestJson('/api/debug/sync-history/delete-old', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS })),
      { tell: (count) => ({ key: 'settings:debug.syncHistoryCleanup.success', values: { count } }) },
    );
  };

  return { step: action.busy ? 'running' : step, deleted, error: action.error ?? '', press, cancel: () => setStep('idle') };
}
