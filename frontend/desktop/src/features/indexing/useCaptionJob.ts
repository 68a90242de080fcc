// The advanced model and its caption job as the indexing tab follows them, and
// whether the capabilities card is folded (it follows the job until the user picks).
import { useCallback, useEffect, useRef, useState } from 'react';
import { useServerEventHandler } from '../../api/events';
import { requestJson } from '../../api/request';
import { usePolling } from '../../components/usePolling';
import { CAPTION_POLL_MS, readCollapsed, storeCollapsed, toAdvancedRead, toCaptionJob } from './model';

export function useCaptionJob() {
  const [advEnabled, setAdvEnabled] = useState<boolean | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [running, setRunning] = useState(false);
  const [paused, setPaused] = useState(false);
  const [answered, setAnswered] = useState(false);
  const [storedCollapsed, setStoredCollapsed] = useState<boolean | null>(readCollapsed);
  const alive = useRef(true);

  const readCaptionJob = useCallback(async (signal?: AbortSignal) => {
    try {
      const job = toCaptionJob(await requestJson('/api/advanced-model/captioning', { signal }));
      if (!alive.current) return;
      setRunning(job.running);
      setPaused(job.paused);
      setAnswered(true);
    } catch {
      // the job keeps what it was
    }
  }, []);

  const readAdvanced = useCallback(async () => {
    try {
      const adv = toAdvancedRead(await requestJson('/api/advanced-model'));
      if (alive.current) {
        setAdvEnabled(adv.enabled);
        setLoaded(adv.loaded);
      }
    } catch {
      // nothing changes
    }
    await readCaptionJob();
  }, [readCaptionJob]);

  useEffect(() => {
    alive.current = true;
    void readAdvanced();
    return () => {
      alive.current = false;
    };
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
