import { useRef } from 'react';
import { useServerEventHandler } from '../api/events';
import { requestJson } from '../api/request';
import { TimeLimitError } from '../api/timeLimit';
import { usePolling } from '../components/usePolling';
import { toCaptioningStatus, toIngestionStatus, type IngestionStatus } from '../api/records';
import { useAppStore } from '../stores/appStore';
import { useSyncStateStore, type SyncStates } from '../stores/syncStateStore';

export const BACKGROUND_POLL_MS = 5_000;
/** Each request of the poll gives up before the next poll is due. */
export const BACKGROUND_REQUEST_MS = 4_000;
/** After this many failed polls in a row the Activity dot goes out. */
export const BACKGROUND_FAILURES_TO_CLEAR = 3;

export interface BackgroundInputs {
  ingestion: IngestionStatus;
  captioning: { running: boolean; paused: boolean };
  modelLoading: boolean;
  syncStates: SyncStates;
}

function hasActiveTransfer(states: SyncStates): boolean {
  return Object.values(states).some((s) => !s.paused && !s.ended);
}

export function backgroundFlags({ ingestion, captioning, modelLoading, syncStates }: BackgroundInputs): {
  processing: boolean;
  paused: boolean;
} {
  const pending = ingestion.queued + ingestion.thumbnailing + ingestion.thumbnailed + ingestion.processing > 0;
  const thumbnailing = ingestion.thumbnailing > 0;
  const captionRunning = captioning.running;
  const captionPaused = captioning.running && captioning.paused;
  return {
    processing: pending || captionRunning || modelLoading,
    paused: captionPaused || (ingestion.indexing_paused && !hasActiveTransfer(syncStates) && !thumbnailing),
  };
}

/** Lights the sidebar's Activity dot while the server works in the background. */
export function useBackgroundActivity(): void {
  const modelLoading = useRef(false);
  const failures = useRef(0);

  // One read at a time; an event meanwhile asks for one more after it, so none is missed.
  const poll = usePolling(
    async (signal) => {
      const app = useAppStore.getState();
      const get = (path: string) => requestJson(path, { signal, timeLimitMs: BACKGROUND_REQUEST_MS });
      let ingestion: IngestionStatus;
      try {
        ingestion = toIngestionStatus(await get('/api/ingestion/status'));
      } catch (e) {
        // Stopped with the view: not a failure of the server.
        if (signal.aborted && !(signal.reason instanceof TimeLimitError)) return;
        console.warn('[AppShell] background processing poll failed:', e);
        // eslint-disable-next-line no-restricted-syntax -- counts failed reads in a row before the badge clears; it drops no answer
        failures.current += 1;
        if (failures.current >= BACKGROUND_FAILURES_TO_CLEAR) {
          app.setBackgroundProcessing(false);
          app.setBackgroundPaused(false);
        }
        return;
      }
      let captioning = { running: false, paused: false };
      try {
        captioning = toCaptioningStatus(await get('/api/advanced-model/captioning'));
      } catch {
        // Counts as not running.
      }
      failures.current = 0;
      if (signal.aborted) return;
      const flags = backgroundFlags({
        ingestion,
        captioning,
        modelLoading: modelLoading.current,
        syncStates: useSyncStateStore.getState().syncStates,
      });
      app.setBackgroundProcessing(flags.processing);
      app.setBackgroundPaused(flags.paused);
    },
    BACKGROUND_POLL_MS,
    // Two reads of their own limit each.
    { timeLimitMs: 2 * BACKGROUND_REQUEST_MS },
  );

  const now = () => void poll.reload();
  useServerEventHandler('ingestion:complete', now);
  useServerEventHandler('ingestion:idle', now);
  useServerEventHandler('caption:complete', now);
  // eslint-disable-next-line no-restricted-syntax -- a timed poll: a reconnect only brings its next read forward
  useServerEventHandler('ws:reconnected', now);
  useServerEventHandler('model:loading', () => {
    modelLoading.current = true;
    now();
  });
  useServerEventHandler('model:loaded', () => {
    modelLoading.current = false;
    now();
  });
  useServerEventHandler('model:unloaded', () => {
    modelLoading.current = false;
    now();
  });
}
