// The merge offer shown at the top of the people page and the short notice that says how an answer went.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson, requestOk } from '../../api/request';
import { useAction } from '../../api/useRequest';
import { joinSuggestions, pairKey, sidePhotoCount, toMergeResult, type MergeSuggestion } from './model';
import { post, type PeopleLists } from './usePeopleLists';

export const NOTICE_MS = 8_000;

export type Notice = ReturnType<typeof useNotice>;

/** One notice at a time; it goes by itself after a while, and a new one starts the wait again. */
export function useNotice() {
  const [notice, setNotice] = useState<{ text: string; seq: number } | null>(null);
  const show = useCallback((text: string) => setNotice((n) => ({ text, seq: (n?.seq ?? 0) + 1 })), []);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);
  return { notice, show, close: () => setNotice(null) };
}

/** The first merge offer not skipped, and the answers to it: same person, different people, or skip. */
export function useMergeReview(lists: PeopleLists, showNotice: (text: string) => void) {
  const { t } = useTranslation('people');
  const { suggestions, setSuggestions, setMerges, refreshAfterChange } = lists;
  // One answer to the offers at a time.
  const answer = useAction('[merge] answer failed:', (error) => t('common:error.saveFailed', { error }));
  const [skipped, setSkipped] = useState<ReadonlySet<string>>(new Set());

  const offered = lists.merges.find((m) => !skipped.has(pairKey(m)));
  const skip = (key: string) => setSkipped((s) => new Set(s).add(key));
  const unskip = (key: string) =>
    setSkipped((s) => {
      const next = new Set(s);
      next.delete(key);
      return next;
    });

  const same = (pair: MergeSuggestion) => {
    const key = pairKey(pair);
    const total = sidePhotoCount(suggestions, pair.clusterA, pair.samplesA) + sidePhotoCount(suggestions, pair.clusterB, pair.samplesB);
    return answer.run(
      async () => toMergeResult(await requestJson('/api/faces/merge-clusters', { ...post({ clusterA: pair.clusterA, clusterB: pair.clusterB }), timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS })),
      {
        ok: (result) => {
          showNotice(t('merge.sameDone', { count: total }));
          setMerges((ms) => ms.filter((m) => pairKey(m) !== key));
          setSuggestions((ss) => joinSuggestions(ss, pair, result));
          refreshAfterChange();
        },
        fail: (text, e) => {
          console.error('[merge] Same failed:', e);
          showNotice(t('common:error.saveFailed', { error: text }));
        },
      },
    );
  };

  const different = (pair: MergeSuggestion) => {
    if (answer.busy) return;
    const key = pairKey(pair);
    skip(key);
    showNotice(t('merge.differentDone'));
    return answer.run(() => requestOk('/api/faces/reject-merge', post({ clusterA: pair.clusterA, clusterB: pair.clusterB })), {
      ok: refreshAfterChange,
      fail: (_text, e) => {
        console.error('[merge] Different failed:', e);
        unskip(key);
        showNotice(t('merge.differentFailed'));
      },
    });
  };

  const busy = answer.busy;
  return { offered, busy, same, different, skip };
}
