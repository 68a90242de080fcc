// What the people page lists: the named people, the suggested groups, the merge offers
// and the hidden groups, read once the face rebuild is over.
import { useCallback, useEffect, useRef, useState } from 'react';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson, requestOk } from '../../api/request';
import { readFailure } from '../../api/readFailure';
import { jobFailure, SHARED_WORK, saidText, sharedRunsSettled, useSharedAction } from '../../api/sharedAction';
import { useLatest } from '../../api/useRequest';
import { useRunEnded } from '../../api/useRunEnded';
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

const SUGGESTIONS = '/api/faces/clusters/suggestions';
const MERGES = '/api/faces/merge-suggestions?limit=10';
const HIDDEN = '/api/faces/clusters/hidden';

export type PeopleLists = ReturnType<typeof usePeopleLists>;

/**
 * The lists, loaded while `ready`; `pageShown` is false while the page shows the rebuild screen
 * instead. Suggestions are re-read on a timer only while the server prepares them or after a
 * change; one read at a time, asks meanwhile share it.
 */
export function usePeopleLists(ready: boolean, pageShown: boolean) {
  const [profiles, setProfiles] = useState<PersonProfile[]>([]);
  const [suggestions, setSuggestions] = useState<ClusterSuggestion[]>([]);
  const [merges, setMerges] = useState<MergeSuggestion[]>([]);
  const [hidden, setHidden] = useState<HiddenGroup[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [preparing, setPreparing] = useState(false);
  const keepPolling = useRef(false);
  const [eps, setEps] = useState(DEFAULT_EPS);
  // Nothing to list: the page shows its empty form, without the suggestions section.
  const empty = profiles.length === 0 && suggestions.length === 0 && hidden.length === 0 && !preparing;
  // One grouping at a time, also across visits: the server's grouping outlives the page, and a
  // refusal is said under its button, or where the user is while that section is not drawn.
  const recluster = useSharedAction(SHARED_WORK.regroupFaces, '[PEOPLE] recluster failed:', {
    showsError: true,
    drawn: pageShown && !loading && !empty,
  });
  // This page's reads until the new groups are there.
  const [regrouping, setRegrouping] = useState(false);
  // Why the new groups could not be read: kept as the error, said as the grouping's failure in the language shown.
  const [regroupError, setRegroupError] = useState<{ error: unknown } | null>(null);
  // The profiles' load and a grouping's re-reads: a rebuild or leaving drops their answers.
  const profilesLoad = useLatest('[PEOPLE] People data load failed:');
  const regroupReads = useLatest('[PEOPLE] recluster failed:');

  const suggestionPoll = useRef<Poll | null>(null);
  // Timed reads only while the server prepares or after a change.
  const watch = useCallback((on: boolean) => {
    keepPolling.current = on;
    suggestionPoll.current?.setIntervalMs(on ? SUGGESTION_POLL_MS : null);
  }, []);

  // Shows both suggestion lists unless the server still prepares them; true while it does.
  const takeSuggestions = useCallback((s: unknown, m: unknown): boolean => {
    const sa = toSuggestionsAnswer(s);
    const ma = toMergeAnswer(m);
    const prep = sa.preparing || ma.preparing;
    watch(prep);
    setPreparing(prep);
    if (!prep) {
      setSuggestions(sa.suggestions);
      setMerges(ma.suggestions);
    }
    return prep;
  }, [watch]);

  const readSuggestions = useCallback(
    async (signal: AbortSignal) => {
      try {
        const [s, m, h] = await Promise.all([
          requestJson(SUGGESTIONS, { signal }),
          requestJson(MERGES, { signal }),
          requestJson(HIDDEN, { signal }),
        ]);
        if (signal.aborted) return;
        setHidden(toHiddenAnswer(h));
        takeSuggestions(s, m);
      } catch (e) {
        console.warn('[PEOPLE] suggestion refresh failed:', e);
        // A read the poll stopped says nothing; one that failed or ran out of time keeps the timer going.
        if (readFailure(signal, e) === null) return;
        if (!keepPolling.current) {
          watch(true);
          setPreparing(true);
        }
      }
    },
    [takeSuggestions, watch],
  );

  const refreshAfterChange = useCallback(() => {
    watch(true);
    void suggestionPoll.current?.reload();
  }, [watch]);

  useEffect(() => {
    if (!ready) return;
    const poll = createPoll(readSuggestions, {
      intervalMs: keepPolling.current ? SUGGESTION_POLL_MS : null,
      immediate: false,
      timeLimitMs: pollTimeLimit(SUGGESTION_POLL_MS),
    });
    suggestionPoll.current = poll;
    poll.start();
    const loaded = () => {
      setLoading(false);
      void poll.reload();
    };
    const readProfiles = () =>
      profilesLoad.run(async (signal) => toProfilesAnswer(await requestJson('/api/faces/profiles', { signal })), {
        ok: (profiles) => {
          setProfiles(profiles);
          setLoadError(null);
          loaded();
        },
        fail: (text) => {
          setLoadError(text);
          loaded();
        },
      });
    void readProfiles();
    // An edit of a person still out (its panel closed, the page left and opened again) does not
    // hold the list: this page reads again once it lands (its `apply` reaches only the page that made it).
    void sharedRunsSettled('people:profile:').then((waited) => {
      if (waited && suggestionPoll.current === poll) void readProfiles();
    });
    return () => {
      profilesLoad.cancel();
      regroupReads.cancel();
      poll.stop();
      if (suggestionPoll.current === poll) suggestionPoll.current = null;
    };
  }, [ready, readSuggestions, profilesLoad, regroupReads]);

  // Re-reads the suggestions each step until the server has them ready or the window ends.
  const untilGrouped = (signal: AbortSignal) =>
    new Promise<void>((resolve, reject) => {
      const end = (failure?: unknown) => {
        clearTimeout(closes);
        poll.stop();
        signal.removeEventListener('abort', stop);
        if (failure === undefined) resolve();
        else reject(failure);
      };
      const stop = () => end();
      const poll = createPoll(
        async (own) => {
          try {
            const [s, m] = await Promise.all([requestJson(SUGGESTIONS, { signal: own }), requestJson(MERGES, { signal: own })]);
            if (!own.aborted && !signal.aborted && !takeSuggestions(s, m)) end();
          } catch (e) {
            if (!own.aborted) end(e);
          }
        },
        { intervalMs: RECLUSTER_STEP_MS, timeLimitMs: pollTimeLimit(SUGGESTION_POLL_MS) },
      );
      const closes = setTimeout(stop, RECLUSTER_WINDOW_MS);
      signal.addEventListener('abort', stop, { once: true });
      poll.start();
    });

  // A grouping that ended while another visit of the page started it: its groups are read here.
  useRunEnded(recluster.busy, () => {
    if (!regrouping && recluster.error === null) refreshAfterChange();
  });

  const stopWaiting = () => {
    watch(false);
    setPreparing(false);
  };
  const recompute = () => {
    if (recluster.busy || regrouping) return;
    setRegroupError(null);
    watch(true);
    setPreparing(true);
    return recluster.run(() => requestOk('/api/faces/recluster', { ...post({ eps }), timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }), {
      ok: () => {
        setRegrouping(true);
        void regroupReads
          .run((signal) => untilGrouped(signal), {
            fail: (_text, error) => {
              stopWaiting();
              setRegroupError({ error });
            },
          })
          .finally(() => setRegrouping(false));
      },
      fail: stopWaiting,
    });
  };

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
    empty,
    eps,
    setEps,
    reclustering: recluster.busy || regrouping,
    recomputeError: regroupError === null ? recluster.error : saidText(jobFailure(SHARED_WORK.regroupFaces.job, regroupError.error)),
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
