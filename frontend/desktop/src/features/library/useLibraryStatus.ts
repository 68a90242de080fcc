// What the library shows beside the grid: the needs-attention and audio counts,
// the indexing queue, the library's size and caption generation, kept current by
// server events. Activity that may add files is handed to `onActivity`.
import { useCallback, useEffect, useState } from 'react';
import { requestJson } from '../../api/request';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject } from '../../api/records';
import { numberOr } from './libraryModel';

export interface Captioning {
  running: boolean;
  done: number;
  total: number;
}

function stageOf(payload: unknown): unknown {
  return isPlainObject(payload) ? payload.stage : undefined;
}

export function useLibraryStatus(onActivity: () => void) {
  const [needsAttentionCount, setNeedsAttentionCount] = useState<number | null>(null);
  const [audioCount, setAudioCount] = useState<number | null>(null);
  const [indexingCount, setIndexingCount] = useState(0);
  const [libraryTotal, setLibraryTotal] = useState<number | null>(null);
  const [captioning, setCaptioning] = useState<Captioning | null>(null);

  const readCounts = useCallback(() => {
    requestJson('/api/files?needsAttention=true&limit=1').then(
      (b) => setNeedsAttentionCount(isPlainObject(b) && typeof b.total === 'number' ? b.total : null),
      (e: unknown) => {
        console.warn('[LibraryPage] needs-attention count fetch failed:', e);
        setNeedsAttentionCount(null);
      },
    );
    requestJson('/api/files?mediaType=audio&limit=1').then(
      (b) => setAudioCount(isPlainObject(b) && typeof b.total === 'number' ? b.total : null),
      (e: unknown) => {
        console.warn('[LibraryPage] audio count fetch failed:', e);
        setAudioCount(null);
      },
    );
  }, []);
  const readStatus = useCallback(() => {
    requestJson('/api/status').then(
      (b) => {
        const o = isPlainObject(b) ? b : {};
        const ing = isPlainObject(o.ingestion) ? o.ingestion : {};
        setIndexingCount(numberOr(ing.queued, 0) + numberOr(ing.processing, 0));
        if (typeof o.totalFiles === 'number') setLibraryTotal(o.totalFiles);
      },
      () => {},
    );
  }, []);

  useEffect(() => {
    readCounts();
    readStatus();
    requestJson('/api/advanced-model/captioning').then(
      (b) => {
        const o = isPlainObject(b) ? b : {};
        setCaptioning({ running: o.running === true, done: numberOr(o.done, 0), total: numberOr(o.total, 0) });
      },
      () => {},
    );
  }, [readCounts, readStatus]);

  useServerEventHandler('file:ready', onActivity);
  useServerEventHandler('ingestion:progress', (p) => {
    if (stageOf(p) === 1) onActivity();
  });
  useServerEventHandler('ingestion:complete', () => {
    onActivity();
    readCounts();
    readStatus();
  });
  useServerEventHandler('caption:progress', (p) => {
    const o = isPlainObject(p) ? p : {};
    setCaptioning({ running: true, done: numberOr(o.done, 0), total: numberOr(o.total, 0) });
  });
  useServerEventHandler('caption:complete', () => setCaptioning((c) => (c ? { ...c, running: false } : c)));

  return { needsAttentionCount, audioCount, indexingCount, libraryTotal, captioning };
}

export type LibraryStatus = ReturnType<typeof useLibraryStatus>;
