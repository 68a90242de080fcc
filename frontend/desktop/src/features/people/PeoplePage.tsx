import { User } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../api/errorText';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson, requestOk } from '../../api/request';
import type { PersonProfile } from '../../api/records';
import { lazyView } from '../../components/lazyView';
import { createPoll, pollTimeLimit, type Poll } from '../../components/usePolling';
import { blockWebContextMenu } from '../../layout/contextMenu';
import { useFaceRebuildStatus } from './useFaceRebuildStatus';
import {
  addHidden,
  DEFAULT_EPS,
  epsFromSlider,
  joinSuggestions,
  pairKey,
  removeSample,
  sameId,
  seg,
  sidePhotoCount,
  sliderFromEps,
  toHiddenAnswer,
  toMergeAnswer,
  toMergeResult,
  toProfilesAnswer,
  toSuggestionsAnswer,
  upsertProfile,
  type ClusterId,
  type ClusterSuggestion,
  type HiddenGroup,
  type MergeSuggestion,
} from './model';
import { HiddenGroupRow, MergeSuggestionCard, PeopleNotice, PeopleRebuildScreen, PersonCard, SuggestionCard } from './PeopleCards';
import { PersonProfilePanel } from './PersonProfilePanel';

export const SUGGESTION_POLL_MS = 10_000;
export const RECLUSTER_WINDOW_MS = 120_000;
export const RECLUSTER_STEP_MS = 400;
export const NOTICE_MS = 8_000;

const post = (body: unknown): RequestInit => ({ method: 'POST', body: JSON.stringify(body) });
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// The face dialogs load on first use, each its own chunk.
const AddPersonDialog = lazyView(() => import('./AddPersonDialog').then((m) => m.AddPersonDialog), { name: 'AddPersonDialog' });
const GroupPhotoDialog = lazyView(() => import('./GroupPhotoDialog').then((m) => m.GroupPhotoDialog), { name: 'GroupPhotoDialog' });
const FaceSearchDialog = lazyView(() => import('./FaceSearchDialog').then((m) => m.FaceSearchDialog), { name: 'FaceSearchDialog' });

const SUGGESTIONS = '/api/faces/clusters/suggestions';
const MERGES = '/api/faces/merge-suggestions?limit=10';
const HIDDEN = '/api/faces/clusters/hidden';

type AddPersonTarget =
  | { kind: 'empty'; key: number }
  | { kind: 'face'; key: number; face: unknown }
  | { kind: 'group'; key: number; clusterId: ClusterId; fileId: number; faceId: ClusterId };

type AddPersonRequest = AddPersonTarget extends infer T ? (T extends AddPersonTarget ? Omit<T, 'key'> : never) : never;

interface GroupPhotoTarget {
  clusterId: ClusterId;
  fileId: number;
  faceId: ClusterId;
}

export function PeoplePage() {
  const rebuild = useFaceRebuildStatus();
  const ready = rebuild.status !== null && !rebuild.active;
  const { t } = useTranslation('people');
  const [profiles, setProfiles] = useState<PersonProfile[]>([]);
  const [suggestions, setSuggestions] = useState<ClusterSuggestion[]>([]);
  const [merges, setMerges] = useState<MergeSuggestion[]>([]);
  const [hidden, setHidden] = useState<HiddenGroup[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [preparing, setPreparing] = useState(false);
  const keepPolling = useRef(false);
  const [eps, setEps] = useState(DEFAULT_EPS);
  const [reclustering, setReclustering] = useState(false);
  const [mergeBusy, setMergeBusy] = useState(false);
  const [skipped, setSkipped] = useState<ReadonlySet<string>>(new Set());
  const [notice, setNotice] = useState<{ text: string; seq: number } | null>(null);
  const [openProfile, setOpenProfile] = useState<PersonProfile | null>(null);
  const [addPerson, setAddPerson] = useState<AddPersonTarget | null>(null);
  const [groupPhoto, setGroupPhoto] = useState<GroupPhotoTarget | null>(null);
  const [faceSearch, setFaceSearch] = useState(false);
  // The cancelled mark: every request remembers the round it began in, and its
  // answer counts only while that round lasts (a rebuild or leaving ends it).
  const round = useRef(0);
  const dialogSeq = useRef(0);
  useEffect(() => blockWebContextMenu(), []);

  // A rebuild replaces the people and groups the overlays were opened for, so
  // none of them may come back when it ends.
  useEffect(() => {
    if (!rebuild.active) return;
    setOpenProfile(null);
    setAddPerson(null);
    setGroupPhoto(null);
    setFaceSearch(false);
  }, [rebuild.active]);

  const showNotice = useCallback((text: string) => setNotice((n) => ({ text, seq: (n?.seq ?? 0) + 1 })), []);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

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

  // One suggestion read at a time, each ended before the next is due; asks meanwhile share one.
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
      round.current++;
      clearInterval(timer);
      poll.stop();
      if (suggestionPoll.current === poll) suggestionPoll.current = null;
    };
  }, [ready, readSuggestions]);

  const recompute = async () => {
    const mine = round.current;
    setReclustering(true);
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
      console.warn('[PEOPLE] recluster failed:', e);
      if (mine === round.current) {
        keepPolling.current = false;
        setPreparing(false);
      }
    } finally {
      setReclustering(false);
    }
  };

  const offered = merges.find((m) => !skipped.has(pairKey(m)));
  const skip = (key: string) => setSkipped((s) => new Set(s).add(key));
  const unskip = (key: string) =>
    setSkipped((s) => {
      const next = new Set(s);
      next.delete(key);
      return next;
    });

  const same = async (pair: MergeSuggestion) => {
    setMergeBusy(true);
    const key = pairKey(pair);
    const total = sidePhotoCount(suggestions, pair.clusterA, pair.samplesA) + sidePhotoCount(suggestions, pair.clusterB, pair.samplesB);
    try {
      const result = toMergeResult(await requestJson('/api/faces/merge-clusters', post({ clusterA: pair.clusterA, clusterB: pair.clusterB })));
      showNotice(t('merge.sameDone', { count: total }));
      setMerges((ms) => ms.filter((m) => pairKey(m) !== key));
      setSuggestions((ss) => joinSuggestions(ss, pair, result));
      refreshAfterChange();
    } catch (e) {
      console.error('[merge] Same failed:', e);
      showNotice(t('common:error.saveFailed', { error: errorText(e) }));
    } finally {
      setMergeBusy(false);
    }
  };

  const different = async (pair: MergeSuggestion) => {
    setMergeBusy(true);
    const key = pairKey(pair);
    skip(key);
    showNotice(t('merge.differentDone'));
    try {
      await requestOk('/api/faces/reject-merge', post({ clusterA: pair.clusterA, clusterB: pair.clusterB }));
      refreshAfterChange();
    } catch (e) {
      console.error('[merge] Different failed:', e);
      unskip(key);
      showNotice(t('merge.differentFailed'));
    } finally {
      setMergeBusy(false);
    }
  };

  const groupNamed = (clusterId: ClusterId, profile: PersonProfile) => {
    setSuggestions((ss) => ss.filter((s) => !sameId(s.clusterId, clusterId)));
    setProfiles((ps) => upsertProfile(ps, profile));
    refreshAfterChange();
  };
  const profileCreated = (profile: PersonProfile) => setProfiles((ps) => upsertProfile(ps, profile));
  const faceRemoved = (clusterId: ClusterId, faceId: ClusterId) => {
    setSuggestions((ss) => removeSample(ss, clusterId, faceId));
    refreshAfterChange();
  };

  // A refusal is said on the group's row.
  const restore = async (clusterId: ClusterId) => {
    await requestOk(`/api/faces/clusters/${seg(clusterId)}/hide`, { method: 'DELETE' });
    setHidden((hs) => hs.filter((h) => !sameId(h.clusterId, clusterId)));
    refreshAfterChange();
  };

  const openAddPerson = (target: AddPersonRequest) => setAddPerson({ ...target, key: ++dialogSeq.current } as AddPersonTarget);

  if (rebuild.active || rebuild.error !== null) return <PeopleRebuildScreen status={rebuild.status} error={rebuild.error} />;
  if (loading) {
    return (
      <div className="flex h-full items-center justify-center p-6 text-text-secondary" data-testid="people-loading">
        {t('loading')}
      </div>
    );
  }

  const empty = profiles.length === 0 && suggestions.length === 0 && hidden.length === 0 && !preparing;
  const slider = sliderFromEps(eps);

  return (
    <div data-testid="people-page" className="flex flex-col gap-5 p-6">
      {loadError !== null && (
        <p role="alert" className="rounded-md bg-status-red/10 px-3 py-2 text-sm text-status-red">
          {t('loadError', { message: loadError })}
        </p>
      )}
      <header className="flex flex-wrap items-center gap-3">
        <h1 className="text-2xl font-semibold text-text-primary">{t('title')}</h1>
        {profiles.length > 0 && <span className="text-sm text-text-secondary">{t('header.named', { count: profiles.length })}</span>}
        <div className="ml-auto flex gap-2">
          <button type="button" onClick={() => setFaceSearch(true)} className="rounded-md border border-border px-3 py-1 text-sm text-text-primary hover:bg-surface-raised">
            {t('header.searchByFace')}
          </button>
          <button type="button" onClick={() => openAddPerson({ kind: 'empty' })} className="rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover">
            {t('header.addPerson')}
          </button>
        </div>
      </header>

      {notice && <PeopleNotice text={notice.text} onClose={() => setNotice(null)} />}

      {offered && (
        <MergeSuggestionCard
          key={pairKey(offered)}
          pair={offered}
          countA={sidePhotoCount(suggestions, offered.clusterA, offered.samplesA)}
          countB={sidePhotoCount(suggestions, offered.clusterB, offered.samplesB)}
          busy={mergeBusy}
          onSame={() => void same(offered)}
          onDifferent={() => void different(offered)}
          onSkip={() => skip(pairKey(offered))}
          onUnshowable={() => skip(pairKey(offered))}
        />
      )}

      {profiles.length > 0 && (
        <section>
          <h2 className="mb-2 text-lg font-semibold text-text-primary">{t('section.named')}</h2>
          <div className="grid gap-2" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(112px, 1fr))' }}>
            {profiles.map((p) => (
              <PersonCard key={String(p.id)} profile={p} onOpen={() => setOpenProfile(p)} />
            ))}
          </div>
        </section>
      )}

      {hidden.length > 0 && (
        <section>
          <h2 className="mb-2 text-lg font-semibold text-text-primary">{t('hidden.title')}</h2>
          <ul>
            {hidden.map((h) => (
              <HiddenGroupRow key={String(h.clusterId)} group={h} onRestore={() => restore(h.clusterId)} />
            ))}
          </ul>
        </section>
      )}

      {empty ? (
        <div data-testid="people-empty" className="flex flex-col items-center gap-2 py-16 text-center text-text-tertiary">
          <User className="h-16 w-16" aria-hidden="true" />
          <p className="font-medium text-text-secondary">{t('empty.title')}</p>
          <p className="max-w-md text-sm">{t('empty.description')}</p>
        </div>
      ) : (
        <section data-testid="people-suggestions">
          <h2 className="text-lg font-semibold text-text-primary">{t('section.suggestions')}</h2>
          <p data-testid="people-suggestions-status" className="mb-2 text-sm text-text-secondary">
            {preparing ? t('preparing') : suggestions.length > 0 ? t('suggestions.hint') : t('suggestions.empty')}
          </p>
          <div className="mb-3 flex flex-wrap items-center gap-2 text-sm text-text-secondary">
            <span>{t('suggestions.strict')}</span>
            <input
              type="range"
              min={0}
              max={1}
              step={0.01}
              aria-label={t('recluster.distance')}
              data-testid="people-eps"
              value={slider}
              onChange={(e) => setEps(epsFromSlider(Number(e.target.value)))}
            />
            <span>{t('suggestions.loose')}</span>
            <button
              type="button"
              disabled={reclustering}
              onClick={() => void recompute()}
              className="rounded-md border border-border px-3 py-1 text-text-primary hover:bg-surface-raised disabled:opacity-50"
            >
              {reclustering ? t('suggestions.computing') : t('suggestions.recompute')}
            </button>
          </div>
          {reclustering && (
            <p role="status" className="mb-3 flex items-center gap-2 text-sm text-text-secondary">
              <span className="h-2 w-2 animate-pulse rounded-full bg-accent" aria-hidden="true" />
              {t('suggestions.recomputing')}
            </p>
          )}
          <div className="grid gap-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(160px, 1fr))' }}>
            {suggestions.map((s) => (
              <SuggestionCard
                key={String(s.clusterId)}
                suggestion={s}
                profiles={profiles}
                onOpenPhoto={(sample) => setGroupPhoto({ clusterId: s.clusterId, fileId: sample.fileId, faceId: sample.faceId })}
                onAddNew={() => {
                  const first = s.sampleFiles[0];
                  if (first) openAddPerson({ kind: 'group', clusterId: s.clusterId, fileId: first.fileId, faceId: first.faceId });
                }}
                onNamed={(p) => groupNamed(s.clusterId, p)}
                onFaceRemoved={(faceId) => faceRemoved(s.clusterId, faceId)}
                onDismissed={() => {
                  setSuggestions((ss) => ss.filter((x) => !sameId(x.clusterId, s.clusterId)));
                  refreshAfterChange();
                }}
                onHidden={() => {
                  setSuggestions((ss) => ss.filter((x) => !sameId(x.clusterId, s.clusterId)));
                  setHidden((hs) => addHidden(hs, s, s.clusterId));
                }}
              />
            ))}
          </div>
        </section>
      )}

      {openProfile && (
        <PersonProfilePanel
          key={String(openProfile.id)}
          profile={openProfile}
          profiles={profiles}
          onClose={() => setOpenProfile(null)}
          onRename={(id, name) => {
            setProfiles((ps) => ps.map((p) => (sameId(p.id, id) ? { ...p, name } : p)));
            setOpenProfile((p) => (p && sameId(p.id, id) ? { ...p, name } : p));
          }}
          onDelete={(id) => {
            setProfiles((ps) => ps.filter((p) => !sameId(p.id, id)));
            setOpenProfile(null);
            refreshAfterChange();
          }}
          onUpdate={(id, changed) => {
            setProfiles((ps) => ps.map((p) => (sameId(p.id, id) ? { ...p, ...changed } : p)));
            setOpenProfile((p) => (p && sameId(p.id, id) ? { ...p, ...changed } : p));
          }}
        />
      )}

      {addPerson && (
        <AddPersonDialog
          key={addPerson.key}
          initialFace={addPerson.kind === 'face' ? addPerson.face : undefined}
          initialFileId={addPerson.kind === 'group' ? addPerson.fileId : undefined}
          initialFaceId={addPerson.kind === 'group' ? addPerson.faceId : undefined}
          initialClusterId={addPerson.kind === 'group' ? addPerson.clusterId : undefined}
          profiles={profiles}
          onClose={() => setAddPerson(null)}
          onCreated={(profile, extra) => {
            if (extra?.namedClusterId !== undefined) groupNamed(extra.namedClusterId, profile);
            else profileCreated(profile);
          }}
        />
      )}

      {groupPhoto && (
        <GroupPhotoDialog
          clusterId={groupPhoto.clusterId}
          fileId={groupPhoto.fileId}
          groupFaceId={groupPhoto.faceId}
          profiles={profiles}
          onClose={() => setGroupPhoto(null)}
          onNamed={(p) => groupNamed(groupPhoto.clusterId, p)}
          onProfileCreated={profileCreated}
          onRemoved={() => faceRemoved(groupPhoto.clusterId, groupPhoto.faceId)}
        />
      )}

      {faceSearch && (
        <FaceSearchDialog
          onClose={() => setFaceSearch(false)}
          onSaveProfile={(face) => {
            setFaceSearch(false);
            openAddPerson({ kind: 'face', face });
          }}
        />
      )}
    </div>
  );
}
