// The advanced model and its caption job as the indexing tab follows them, and
// whether the capabilities card is folded (it follows the job until the user picks).
import { useCallback, useEffect, useRef, useState } from 'react';
import { useServerEventHandler } from '../../api/events';
import { requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { usePolling } from '../../components/usePolling';
import { CAPTION_POLL_MS, readCollapsed, storeCollapsed, toAdvancedRead, toCaptionJob } from './model';

export function useCaptionJob() {
  const [advEnabled, setAdvEnabled] = useState<boolean | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [running, setRunning] = useState(false);
  const [paused, setPaused] = useState(false);
  const [answered, setAnswered] = useState(false);
  const [storedCollapsed, setStoredCollapsed] = useState<boolean | null>(readCollapsed);
  // A failed read changes nothing: the job and the model keep what they were.
  const jobRead = useLatest('[SETTINGS] caption job read failed:');
  const advancedRead = useLatest('[SETTINGS] advanced model read failed:');

  const readCaptionJob = useCallback(
    async (signal?: AbortSignal) => {
      await jobRead.run((own) => requestJson('/api/advanced-model/captioning', { signal: signal ?? own }), {
        ok: (raw) => {
          const job = toCaptionJob(raw);
          setRunning(job.running);
          setPaused(job.paused);
          setAnswered(true);
        },
      });
    },
    [jobRead],
  );

  const readAdvanced = useCallback(async () => {
    await advancedRead.run((signal) => requestJson('/api/advanced-model', { signal }), {
      ok: (raw) => {
        const adv = toAdvancedRead(raw);
        setAdvEnabled(adv.enabled);
        setLoaded(adv.loaded);
      },
    });
    await readCaptionJob();
  }, [advancedRead, readCaptionJob]);

  useEffect(() => {
    void readAdvanced();
  }, [readAdvanced]);

  usePolling((signal) => readCaptionJob(signal), running ? CAPTION_POLL_MS : null, { immediate: false });

  useServerEventHandler('model:loaded', () => setLoaded(true));
  useServerEventHandler('model:unloaded', () => setLoaded(false));

  // A change of the job forgets the user's pick.
  const seenRunning = useRef<boolean | null>(null);
  useEffect(() => {
    if (!answered) return;
    if (seenRunning.current !== null && seenRunning.current !== running) {
      storeCollapsed(null);
      setStoredCollapsed(null);
    }
    seenRunning.current = running;
  }, [answered, running]);
  const collapsed = storedCollapsed ?? running;
  const toggleCollapsed = () => {
    storeCollapsed(!collapsed);
    setStoredCollapsed(!collapsed);
  };

  return { advEnabled, loaded, running, setRunning, paused, setPaused, readAdvanced, collapsed, toggleCollapsed };
}
