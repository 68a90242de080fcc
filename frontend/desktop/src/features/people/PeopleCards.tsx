import clsx from 'clsx';
import { MoreHorizontal, User } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../api/errorText';
import { requestJson, requestOk } from '../../api/request';
import { useAction } from '../../api/useRequest';
import type { PersonProfile } from '../../api/records';
import { useFaceCrops } from './useFaceCrops';
import {
  pairKey,
  seg,
  toAssignedProfile,
  type ClusterSuggestion,
  type FaceRebuildStatus,
  type HiddenGroup,
  type MergeSuggestion,
  type SampleFile,
} from './model';
import { ThumbnailImage } from './ThumbnailImage';

const post = (body: unknown): RequestInit => ({ method: 'POST', body: JSON.stringify(body) });

/** A profile's cover as a round picture, else a person symbol. */
function ProfileAvatar({ profile, className }: { profile: PersonProfile; className: string }) {
  const cover = typeof profile.thumbnailId === 'number' ? profile.thumbnailId : Number(profile.thumbnailId);
  return (
    <span className={clsx('flex shrink-0 items-center justify-center overflow-hidden rounded-full bg-surface-raised text-text-tertiary', className)}>
      {profile.thumbnailId !== null && Number.isSafeInteger(cover) ? <ThumbnailImage fileId={cover} alt={profile.name} /> : <User className="h-1/2 w-1/2" aria-hidden="true" />}
    </span>
  );
}

export function PersonCard({ profile, onOpen }: { profile: PersonProfile; onOpen: () => void }) {
  const { t } = useTranslation('people');
  return (
    <button
      type="button"
      data-testid="person-card"
      data-profile-thumbnail={profile.thumbnailId ?? ''}
      onClick={onOpen}
      className="flex min-w-0 flex-col items-center gap-1 rounded-lg p-2 text-center hover:bg-surface-raised"
    >
      <ProfileAvatar profile={profile} className="h-16 w-16" />
      <span className="w-full truncate text-sm font-medium text-text-primary">{profile.name}</span>
      <span className="text-xs text-text-tertiary">{t('common:count.photo', { count: profile.assignedCount })}</span>
    </button>
  );
}

export interface SuggestionCardProps {
  suggestion: ClusterSuggestion;
  profiles: readonly PersonProfile[];
  onOpenPhoto: (sample: SampleFile) => void;
  onAddNew: () => void;
  onNamed: (profile: PersonProfile) => void;
  onFaceRemoved: (faceId: SampleFile['faceId']) => void;
  onDismissed: () => void;
  onHidden: () => void;
}

const AVATARS_SHOWN = 5;

export function SuggestionCard({ suggestion, profiles, onOpenPhoto, onAddNew, onNamed, onFaceRemoved, onDismissed, onHidden }: SuggestionCardProps) {
  const { t } = useTranslation('people');
  const { clusterId } = suggestion;
  const [menuOpen, setMenuOpen] = useState(false);
  const [cardError, setCardError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const [assigning, setAssigning] = useState(false);
  const [assignError, setAssignError] = useState(false);
  const [dismissing, setDismissing] = useState(false);
  const samples = suggestion.sampleFiles.slice(0, 4);
  const first = suggestion.sampleFiles[0];

  const refused = (what: string, e: unknown) => {
    console.warn(what, e);
    setCardError(t('common:error.saveFailed', { error: errorText(e) }));
  };

  const hide = async () => {
    setMenuOpen(false);
    setCardError(null);
    try {
      await requestOk(`/api/faces/clusters/${seg(clusterId)}/hide`, { method: 'POST' });
      onHidden();
    } catch (e) {
      refused('[PEOPLE] hide cluster failed:', e);
    }
  };

  const removeFace = async (faceId: SampleFile['faceId']) => {
    setCardError(null);
    try {
      await requestOk(`/api/faces/clusters/${seg(clusterId)}/remove-face`, post({ faceId }));
      onFaceRemoved(faceId);
    } catch (e) {
      refused('[PEOPLE] remove face failed:', e);
    }
  };

  const assign = async (profileId: PersonProfile['id']) => {
    setAssigning(true);
    setAssignError(false);
    try {
      const profile = toAssignedProfile(await requestJson(`/api/faces/clusters/${seg(clusterId)}/assign-to-profile`, post({ profileId })));
      onNamed(profile);
    } catch (e) {
      console.warn('[PEOPLE] assign cluster failed:', e);
      setAssignError(true);
      setAssigning(false);
    }
  };

  const dismiss = async () => {
    setDismissing(true);
    setCardError(null);
    try {
      await requestOk(`/api/faces/clusters/${seg(clusterId)}`, { method: 'DELETE' });
      onDismissed();
    } catch (e) {
      refused('[PEOPLE] dismiss cluster failed:', e);
      setDismissing(false);
    }
  };

  const nameThis = () => {
    if (profiles.length === 0) onAddNew();
    else setExpanded(true);
  };
  const avatars = showAll ? profiles : profiles.slice(0, AVATARS_SHOWN);

  return (
    <div data-testid="suggestion-card" data-cluster-id={String(clusterId)} className="relative flex flex-col gap-2 rounded-lg border border-border-subtle bg-surface p-3">
      <div className="flex items-center justify-between">
        <div className="relative">
          <button type="button" aria-label={t('suggestion.moreOptions')} aria-expanded={menuOpen} onClick={() => setMenuOpen((o) => !o)} className="rounded px-1 text-text-tertiary hover:bg-surface-raised">
            <MoreHorizontal className="h-4 w-4" aria-hidden="true" />
          </button>
          {menuOpen && (
            <div role="menu" className="absolute left-0 z-10 mt-1 w-56 rounded-md border border-border bg-surface-overlay p-2 text-sm shadow-lg">
              <p className="mb-1 text-xs text-text-tertiary">{t('suggestion.hideGroupHint')}</p>
              <button type="button" role="menuitem" onClick={() => void hide()} className="w-full rounded px-2 py-1 text-left text-text-primary hover:bg-surface-raised">
                {t('suggestion.hideGroup')}
              </button>
            </div>
          )}
        </div>
        <button
          type="button"
          aria-label={t('suggestion.dismissTooltip')}
          title={t('suggestion.dismissTooltip')}
          disabled={dismissing}
          onClick={() => void dismiss()}
          className="rounded px-1 text-text-tertiary hover:bg-surface-raised disabled:opacity-50"
        >
          {dismissing ? '…' : '✕'}
        </button>
      </div>
      {cardError !== null && (
        <p role="alert" className="text-xs text-status-red">
          {cardError}
        </p>
      )}
      <div className="grid grid-cols-2 gap-1">
        {[0, 1, 2, 3].map((i) => {
          const sample = samples[i];
          if (!sample) {
            return (
              <div key={`empty-${i}`} className="flex aspect-square items-center justify-center rounded bg-surface-raised text-text-tertiary">
                —
              </div>
            );
          }
          return (
            <div key={String(sample.faceId)} className="group relative aspect-square overflow-hidden rounded bg-surface-raised">
              <button type="button" aria-label={t('photoView.open')} onClick={() => onOpenPhoto(sample)} className="h-full w-full">
                <ThumbnailImage fileId={sample.fileId} alt="" />
              </button>
              <button
                type="button"
                title={t('suggestion.removeFromCluster')}
                aria-label={t('suggestion.removeFromCluster')}
                data-remove-face={String(sample.faceId)}
                onClick={() => void removeFace(sample.faceId)}
                className="absolute right-0.5 top-0.5 rounded-full bg-black/60 px-1 text-xs text-white opacity-0 group-hover:opacity-100 focus:opacity-100"
              >
                ✕
              </button>
            </div>
          );
        })}
      </div>
      <p className="text-xs text-text-tertiary">{t('common:count.photo', { count: suggestion.fileCount })}</p>
      {!expanded ? (
        <button
          type="button"
          // Without persons it opens the add-person dialog for the group, which needs a sample.
          disabled={profiles.length === 0 && !first}
          onClick={nameThis}
          className="rounded-md bg-accent px-2 py-1 text-sm text-white hover:bg-accent-hover disabled:opacity-50"
        >
          {t('suggestion.namePerson')}
        </button>
      ) : (
        <div className="flex flex-col gap-2">
          {profiles.length > 0 && (
            <>
              <p className="text-xs text-text-secondary">{t('suggestion.addToExisting')}</p>
              <div className="flex flex-wrap items-center gap-1">
                {avatars.map((p) => (
                  <button key={String(p.id)} type="button" title={p.name} aria-label={p.name} disabled={assigning} onClick={() => void assign(p.id)} className="rounded-full disabled:opacity-50">
                    <ProfileAvatar profile={p} className="h-7 w-7" />
                  </button>
                ))}
                {!showAll && profiles.length > AVATARS_SHOWN && (
                  <button type="button" onClick={() => setShowAll(true)} className="h-7 rounded-full bg-surface-raised px-2 text-xs text-text-secondary">
                    +{profiles.length - AVATARS_SHOWN}
                  </button>
                )}
              </div>
              {assignError && <p className="text-xs text-status-red">{t('suggestion.assignError')}</p>}
              <p className="text-xs text-text-tertiary">{t('suggestion.orCreateNew')}</p>
            </>
          )}
          <button type="button" disabled={!first} onClick={onAddNew} className="rounded-md border border-border px-2 py-1 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50">
            {t('suggestion.addAsNewPerson')}
          </button>
          <button
            type="button"
            onClick={() => {
              setExpanded(false);
              setShowAll(false);
            }}
            className="text-xs text-text-tertiary hover:underline"
          >
            {t('suggestion.collapse')}
          </button>
        </div>
      )}
    </div>
  );
}

export interface MergeSuggestionCardProps {
  pair: MergeSuggestion;
  countA: number;
  countB: number;
  busy: boolean;
  onSame: () => void;
  onDifferent: () => void;
  onSkip: () => void;
  onUnshowable: () => void;
}

function CropSide({ crops, count }: { crops: { faceId: SampleFile['faceId']; src: string }[]; count: number }) {
  const { t } = useTranslation('people');
  return (
    <div className="flex flex-col items-center gap-1">
      <div className="flex gap-1">
        {crops.map((c) => (
          <img key={String(c.faceId)} src={c.src} alt="" data-face-crop={String(c.faceId)} className="h-16 w-16 rounded-full object-cover" />
        ))}
      </div>
      <span className="text-xs text-text-tertiary">{t('common:count.photo', { count })}</span>
    </div>
  );
}

export function MergeSuggestionCard({ pair, countA, countB, busy, onSame, onDifferent, onSkip, onUnshowable }: MergeSuggestionCardProps) {
  const { t } = useTranslation('people');
  const a = useFaceCrops(pair.samplesA.map((s) => s.faceId));
  const b = useFaceCrops(pair.samplesB.map((s) => s.faceId));
  const failed = a.status === 'failed' || b.status === 'failed';
  useEffect(() => {
    // Reported once per pair (the page mounts a card per pair); it then offers the next one.
    if (failed) onUnshowable();
  }, [failed]);
  if (a.status !== 'ready' || b.status !== 'ready') return null;
  const button = 'rounded-md px-3 py-1 text-sm disabled:opacity-50';
  return (
    <section data-testid="merge-suggestion" data-merge-pair={pairKey(pair)} className="flex flex-col items-center gap-3 rounded-lg border border-border-subtle bg-surface p-4">
      <p className="font-medium text-text-primary">{t('merge.title')}</p>
      <div className="flex items-center gap-4">
        <CropSide crops={a.crops} count={countA} />
        <span className="text-lg text-text-tertiary">=?</span>
        <CropSide crops={b.crops} count={countB} />
      </div>
      <div className="flex gap-2">
        <button type="button" disabled={busy} onClick={onSame} className={clsx(button, 'bg-accent text-white hover:bg-accent-hover')}>
          {t('merge.same')}
        </button>
        <button type="button" disabled={busy} onClick={onDifferent} className={clsx(button, 'border border-border text-text-primary hover:bg-surface-raised')}>
          {t('merge.different')}
        </button>
        <button type="button" disabled={busy} onClick={onSkip} className={clsx(button, 'text-text-secondary hover:bg-surface-raised')}>
          {t('merge.skip')}
        </button>
      </div>
    </section>
  );
}

export function HiddenGroupRow({ group, onRestore }: { group: HiddenGroup; onRestore: () => Promise<void> }) {
  const { t } = useTranslation('people');
  const restore = useAction('[PEOPLE] restore hidden group failed:', (error) => t('common:error.saveFailed', { error }));
  const crops = useFaceCrops(group.coverFaceId === null ? [] : [group.coverFaceId]);
  const cover = crops.status === 'ready' ? crops.crops[0] : undefined;
  return (
    <li data-testid="hidden-group" data-cluster-id={String(group.clusterId)} className="flex items-center gap-3 py-1">
      {cover ? <img src={cover.src} alt="" data-face-crop={String(cover.faceId)} className="h-8 w-8 rounded-full object-cover" /> : <span className="h-8 w-8 rounded-full bg-surface-raised" />}
      <span className="text-sm text-text-secondary">{t('hidden.group', { count: group.faceCount })}</span>
      {restore.error !== null && (
        <span role="alert" className="text-xs text-status-red">
          {restore.error}
        </span>
      )}
      <button type="button" disabled={restore.busy} onClick={() => void restore.run(onRestore)} className="ml-auto rounded-md px-2 py-1 text-sm text-accent hover:bg-surface-raised disabled:opacity-50">
        {t('hidden.restore')}
      </button>
    </li>
  );
}

export function PeopleNotice({ text, onClose }: { text: string; onClose: () => void }) {
  const { t } = useTranslation('people');
  return (
    <div data-testid="people-merge-notice" role="status" className="flex items-center gap-2 rounded-md bg-accent-subtle px-3 py-2 text-sm text-text-primary">
      <span className="flex-1">{text}</span>
      <button type="button" aria-label={t('notice.dismiss')} onClick={onClose} className="px-1 text-text-secondary">
        ×
      </button>
    </div>
  );
}

export function PeopleRebuildScreen({ status, error }: { status: FaceRebuildStatus | null; error: string | null }) {
  const { t } = useTranslation('people');
  let message: string;
  let bad = false;
  if (error !== null && status === null) {
    message = t('rebuild.statusError', { message: error });
    bad = true;
  } else if (status?.state === 'waiting_models') message = t('rebuild.waitingModels');
  else if (status?.state === 'failed') {
    message = t('rebuild.failed');
    bad = true;
  } else if (status?.state === 'collections') message = t('rebuild.collections');
  else message = t('rebuild.running', { done: status?.done ?? 0, total: status?.total ?? 0 });
  const skipped = status?.skipped?.count ?? 0;
  return (
    <div data-testid="people-rebuild" className="p-6">
      <h1 className="mb-4 text-2xl font-semibold text-text-primary">{t('title')}</h1>
      <div role="status" className={clsx('rounded-md border px-4 py-3 text-sm', bad ? 'border-status-red/40 bg-status-red/10 text-status-red' : 'border-border-subtle bg-surface text-text-primary')}>
        {message}
      </div>
      {skipped > 0 && <p className="mt-2 text-sm text-text-secondary">{t('rebuild.skipped', { count: skipped })}</p>}
      {status !== null && <p className="mt-2 text-sm text-text-tertiary">{t('rebuild.note')}</p>}
    </div>
  );
}
