// The maintenance cards' requests: each card runs one piece of server work and
// keeps its step, its answer and its error text. Nothing is applied after unmount.
import { useEffect, useRef, useState } from 'react';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { errorText, toDeletedSessions, toMigrationPlan, type MigrationPlan } from './model';

export type MigrationStep = 'idle' | 'planning' | 'planned' | 'running' | 'done' | 'error';
export type SimpleStep = 'idle' | 'running' | 'done' | 'error';
export type HistoryStep = 'idle' | 'confirming' | 'running' | 'done' | 'error';

/** False once the view has gone. */
export function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

/** One request per press: running, then its answer or its error. */
export function useMaintenanceRun<T>(work: () => Promise<T>) {
  const alive = useAlive();
  const [step, setStep] = useState<SimpleStep>('idle');
  const [result, setResult] = useState<T | null>(null);
  const [error, setError] = useState('');
  const start = async () => {
    setStep('running');
    setError('');
    try {
      const r = await work();
      if (!alive.current) return;
      setResult(r);
      setStep('done');
    } catch (e) {
      if (!alive.current) return;
      setError(errorText(e));
      setStep('error');
    }
  };
  return { step, result, error, start };
}

/** Preview the plan, tick that it was reviewed, then move. */
export function useMigration() {
  const alive = useAlive();
  const [step, setStep] = useState<MigrationStep>('idle');
  const [plan, setPlan] = useState<MigrationPlan | null>(null);
  const [error, setError] = useState('');
  const [reviewed, setReviewed] = useState(false);

  const fail = (e: unknown) => {
    if (!alive.current) return;
    setError(errorText(e));
    setStep('error');
  };

  const preview = async () => {
    setStep('planning');
    setError('');
    setPlan(null);
    setReviewed(false);
    try {
      const next = toMigrationPlan(await requestJson('/api/debug/flat-media-migration'));
      if (!alive.current) return;
      setPlan(next);
      setStep('planned');
    } catch (e) {
      fail(e);
    }
  };

  const execute = async () => {
    if (!reviewed || step !== 'planned') return;
    setStep('running');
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
      setStep('done');
    } catch (e) {
      fail(e);
    }
  };

  return { step, plan, error, reviewed, setReviewed, preview, execute };
}

/** Old sync history: the first press asks, the second deletes. */
export function useHistoryCleanup() {
  const alive = useAlive();
  const [step, setStep] = useState<HistoryStep>('idle');
  const [deleted, setDeleted] = useState(0);
  const [error, setError] = useState('');

  const press = async () => {
    if (step === 'running') return;
    if (step !== 'confirming') {
      setDeleted(0);
      setError('');
      setStep('confirming');
      return;
    }
    setStep('running');
    try {
      const raw = await requestJson('/api/debug/sync-history/delete-old', { method: 'POST' });
      if (!alive.current) return;
      setDeleted(toDeletedSessions(raw));
      setStep('done');
    } catch (e) {
      if (!alive.current) return;
      setError(errorText(e));
      setStep('error');
    }
  };

  return { step, deleted, error, press, cancel: () => setStep('idle') };
}
