// What the people page lists: the named people, the suggested groups, the merge offers
// and the hidden groups, read once the face rebuild is over.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../api/errorText';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson, requestOk } from '../../api/request';
import { useAction } from '../../api/useRequest';
import type { PersonProfile } from '../../api/records';
import { createPoll, pollTimeLimit, type Poll } from '../../components/usePolling';
import {
  addHidden,
  DEFAULT_EPS,
  removeSample,
  sameId,
  seg,
  toHiddenAnswer,
  toMergeAnswer,
  toProfilesAnswer,
  toSuggestionsAnswer,
  upsertProfile,
  type ClusterId,
  type ClusterSuggestion,
  type HiddenGroup,
  type MergeSuggestion,
} from './model';

export const SUGGESTION_POLL_MS = 10_000;
export const RECLUSTER_WINDOW_MS = 120_000;
export const RECLUSTER_STEP_MS = 400;

export const post = (body: unknown): RequestInit => ({ method: 'POST', body: JSON.stringify(body) });
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

const SUGGESTIONS = '/api/faces/clusters/suggestions';
const MERGES = '/api/faces/merge-suggestions?limit=10';
const HIDDEN = '/api/faces/clusters/hidden';

export type PeopleLists = ReturnType<typeof usePeopleLists>;

/**
 * The lists, loaded while `ready`. Suggestions are re-read on a timer only while the
 * server prepares them or after a change; one read at a time, asks meanwhile share it.
 */
export function usePeopleLists(ready: boolean) {
  const [profiles, setProfiles] = useState<PersonProfile[]>([]);
  const [suggestions, setSuggestions] = useState<ClusterSuggestion[]>([]);
  const [merges, setMerges] = useState<MergeSuggestion[]>([]);
  const [hidden, setHidden] = useState<HiddenGroup[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [preparing, setPreparing] = useState(false);
  const keepPolling = useRef(false);
  const [eps, setEps] = useState(DEFAULT_EPS);
  // One grouping at a time; a refusal is said under its button.
  const recluster = useAction('[PEOPLE] recluster failed:');
  // The cancelled mark: every request remembers the round it began in, and its
  // answer counts only while that round lasts (a rebuild or leaving ends it).
  const round = useRef(0);

  // Shows both suggestion lists unless the server still prepares them; true while it does.
  const takeSuggestions = useCallback((s: unknown, m: unknown): boolean => {
    const sa = toSuggestionsAnswer(s);
    const ma = toMergeAnswer(m);
    const prep = sa.preparing || ma.preparing;
    keepPolling.current = prep;
    setPreparing(prep);
    if (!prep) {
      setSuggestions(sa.suggestions);
      setMerges(ma.suggestions);
    }
    return prep;
  }, []);

  const suggestionPoll = useRef<Poll | null>(null);
  const readSuggestions = useCallback(
    async (signal: AbortSignal) => {
      const mine = round.current;
      try {
        const [s, m, h] = await Promise.all([
          requestJson(SUGGESTIONS, { signal }),
          requestJson(MERGES, { signal }),
          requestJson(HIDDEN, { signal }),
        ]);
        if (mine !== round.current || signal.aborted) return;
        setHidden(toHiddenAnswer(h));
        takeSuggestions(s, m);
      } catch (e) {
        console.warn('[PEOPLE] suggestion refresh failed:', e);
        if (mine !== round.current) return;
        if (!keepPolling.current) {
          keepPolling.current = true;
          setPreparing(true);
        }
      }
    },
    [takeSuggestions],
  );

  const refreshAfterChange = useCallback(() => {
    keepPolling.current = true;
    void suggestionPoll.current?.reload();
  }, []);

  useEffect(() => {
    if (!ready) return;
    const mine = ++round.current;
    const poll = createPoll(readSuggestions, { intervalMs: null, immediate: false, timeLimitMs: pollTimeLimit(SUGGESTION_POLL_MS) });
    suggestionPoll.current = poll;
    poll.start();
    void (async () => {
      try {
        const loaded = toProfilesAnswer(await requestJson('/api/faces/profiles'));
        if (mine !== round.current) return;
        setProfiles(loaded);
        setLoadError(null);
      } catch (e) {
        if (mine !== round.current) return;
        console.warn('[PEOPLE] People data load failed:', e);
        setLoadError(errorText(e));
      }
      setLoading(false);
      if (mine === round.current) await poll.reload();
    })();
    // Timed reads only while the server prepares or after a change; a read still out is not doubled.
    const timer = setInterval(() => {
      if (keepPolling.current) void poll.join();
    }, SUGGESTION_POLL_MS);
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a counter, not a node: bumping it voids the answers still out
      round.current++;
      clearInterval(timer);
      poll.stop();
      if (suggestionPoll.current === poll) suggestionPoll.current = null;
    };
  }, [ready, readSuggestions]);

  const recompute = () =>
    recluster.run(async () => {
      const mine = round.current;
      keepPolling.current = true;
      setPreparing(true);
      try {
        await requestOk('/api/faces/recluster', { ...post({ eps }), timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
        const deadline = Date.now() + RECLUSTER_WINDOW_MS;
        while (Date.now() < deadline) {
          const [s, m] = await Promise.all([requestJson(SUGGESTIONS), requestJson(MERGES)]);
          if (mine !== round.current) return;
          if (!takeSuggestions(s, m)) return;
          await sleep(RECLUSTER_STEP_MS);
          if (mine !== round.current) return;
        }
      } catch (e) {
        if (mine === round.current) {
          keepPolling.current = false;
          setPreparing(false);
        }
        throw e;
      }
    });

  const dropSuggestion = (clusterId: ClusterId) => setSuggestions((ss) => ss.filter((s) => !sameId(s.clusterId, clusterId)));

  const groupNamed = (clusterId: ClusterId, profile: PersonProfile) => {
    dropSuggestion(clusterId);
    setProfiles((ps) => upsertProfile(ps, profile));
    refreshAfterChange();
  };
  const profileCreated = (profile: PersonProfile) => setProfiles((ps) => upsertProfile(ps, profile));
  const faceRemoved = (clusterId: ClusterId, faceId: ClusterId) => {
    setSuggestions((ss) => removeSample(ss, clusterId, faceId));
    refreshAfterChange();
  };
  const dismissed = (clusterId: ClusterId) => {
    dropSuggestion(clusterId);
    refreshAfterChange();
  };
  const hid = (group: ClusterSuggestion) => {
    dropSuggestion(group.clusterId);
    setHidden((hs) => addHidden(hs, group, group.clusterId));
  };

  // A refusal is said on the group's row.
  const restore = async (clusterId: ClusterId) => {
    await requestOk(`/api/faces/clusters/${seg(clusterId)}/hide`, { method: 'DELETE' });
    setHidden((hs) => hs.filter((h) => !sameId(h.clusterId, clusterId)));
    refreshAfterChange();
  };

  return {
    profiles,
    setProfiles,
    suggestions,
    setSuggestions,
    merges,
    setMerges,
    hidden,
    loading,
    loadError,
    preparing,
    eps,
    setEps,
    reclustering: recluster.busy,
    recomputeError: recluster.error,
    recompute,
    refreshAfterChange,
    groupNamed,
    profileCreated,
    faceRemoved,
    dismissed,
    hid,
    restore,
  };
}
