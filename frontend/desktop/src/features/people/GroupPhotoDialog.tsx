import { useEffect, useRef, useState } from 'react';
import { useModalLayer } from '../../components/ModalLayer';
import { useTranslation } from 'react-i18next';
import { request, requestJson } from '../../api/request';
import { groupWork, useSharedAction, type Words } from '../../api/sharedAction';
import { useLatest } from '../../api/useRequest';
import type { PersonProfile } from '../../api/records';
import { FaceBoxPicker } from './AddPhotoDialog';
import { detectFacesInLibraryFile, isDuplicateName, matchFaceByOverlap, serverErrorMessage } from './faceMatch';
import { sameId, seg, toAssignedProfile, type ClusterId } from './model';
import { toAssignedCount, toFacesOfFile, type FacesOfFile } from './profile';

const post = (body: unknown): RequestInit => ({ method: 'POST', body: JSON.stringify(body) });

/** One sample photo of a group with its stored faces: name a face, add it to a person, or take it out of the group. */
export interface GroupPhotoDialogProps {
  clusterId: ClusterId;
  fileId: number;
  groupFaceId: ClusterId;
  profiles: readonly PersonProfile[];
  onClose: () => void;
  onNamed: (profile: PersonProfile) => void;
  onProfileCreated: (profile: PersonProfile) => void;
  onRemoved: () => void;
}

export function GroupPhotoDialog({ clusterId, fileId, groupFaceId, profiles, onClose, onNamed, onProfileCreated, onRemoved }: GroupPhotoDialogProps) {
  const { t } = useTranslation('people');
  const [stored, setStored] = useState<FacesOfFile | null>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [chosen, setChosen] = useState<ClusterId | null>(null);
  const [name, setName] = useState('');
  // One save of the group at a time; it outlives the dialog, so the lists learn it even when the
  // dialog was closed meanwhile. A failure says the job, then the server's reason.
  const saveAction = useSharedAction(groupWork(clusterId), '[PEOPLE] photo view save failed:', { showsError: true });
  const saving = saveAction.busy;
  // The photo's load and a save's refusal found here are this dialog's own.
  const [ownError, setError] = useState<string | null>(null);
  const error = ownError ?? saveAction.error;
  // The photo of the newest `fileId`: its stored faces, then its image.
  const photo = useLatest('[PEOPLE] photo view failed:');

  useEffect(() => {
    setStored(null);
    setSrc(null);
    setChosen(null);
    void photo.run((signal) => requestJson(`/api/faces/by-file/${fileId}`, { signal }).then(toFacesOfFile), {
      ok: (faces) => {
        setStored(faces);
        if (faces.faces.length === 0) return;
        void photo.run(async (signal) => (await request(`/api/media/${fileId}`, { signal })).blob(), {
          ok: (blob) => setSrc(URL.createObjectURL(blob)),
          fail: (text) => setError(t('common:error.loadFailed', { error: text })),
        });
      },
      // A photo that could not be read is a load failure, with its reason; nothing was saved.
      fail: (text) => setError(t('common:error.loadFailed', { error: text })),
    });
  }, [fileId, t, setError, photo]);

  useEffect(
    () => () => {
      if (src) URL.revokeObjectURL(src);
    },
    [src],
  );

  const boxes = stored?.faces ?? [];
  const groupFaceShown = boxes.some((b) => sameId(b.id, groupFaceId));
  const trimmed = name.trim();
  const duplicate = isDuplicateName(trimmed, profiles);

  // The work answers what the lists learn, or the refusal to show while the dialog stays open.
  type Saved = { learn: () => void } | { refusal: string };
  // The server's own sentence (a taken name) is said as the reason.
  const run = (work: () => Promise<Saved>, job: Words = groupWork(clusterId).job) => {
    setError(null);
    return saveAction.run(work, {
      job,
      describe: (e) => {
        const own = serverErrorMessage(e);
        return own === null ? null : { failed: job, reason: { text: own } };
      },
      apply: (saved) => {
        if ('learn' in saved) saved.learn();
      },
      ok: (saved) => {
        if ('refusal' in saved) setError(saved.refusal);
        else onClose();
      },
    });
  };

  const remove = () =>
    run(async () => {
      await requestJson(`/api/faces/clusters/${seg(clusterId)}/remove-face`, post({ faceId: groupFaceId }));
      return { learn: onRemoved };
    }, { key: 'common:work.groupRemoveFace' });

  const saveName = () => {
    if (chosen === null || trimmed === '' || duplicate) return;
    const face = chosen;
    return run(async () => {
      if (sameId(face, groupFaceId) || !groupFaceShown) {
        const profile = toAssignedProfile(await requestJson(`/api/faces/clusters/${seg(clusterId)}/create-profile`, post({ name: trimmed })));
        return { learn: () => onNamed(profile) };
      }
      const detected = await detectFacesInLibraryFile(fileId, face);
      const box = boxes.find((b) => sameId(b.id, face));
      const storedSize = stored && stored.width > 0 && stored.height > 0 ? { width: stored.width, height: stored.height } : null;
      const detectedSize = detected.width !== null && detected.height !== null ? { width: detected.width, height: detected.height } : null;
      const embedding = matchFaceByOverlap(box, storedSize, detected.faces, detectedSize);
      if (!embedding) {
        console.warn('[PEOPLE] photo view: no detected face overlaps the selected face', face);
        return { refusal: t('photoView.faceUnmatched') };
      }
      const created = toAssignedProfile(await requestJson('/api/faces/profiles', post({ name: trimmed, embeddings: [embedding], thumbnailFileId: fileId })));
      let assigned: unknown;
      try {
        assigned = await requestJson(`/api/faces/profiles/${seg(created.id)}/assign-face`, post({ faceId: face, detachFromCluster: true }));
      } catch (e) {
        // The person exists now: the page must list it, so that the user adds
        // the face to it below instead of meeting a taken name.
        console.warn('[PEOPLE] photo view assign new profile failed:', e);
        onProfileCreated(created);
        return { refusal: serverErrorMessage(e) ?? t('addPhoto.assignError') };
      }
      return { learn: () => onProfileCreated(withCount(created, assigned)) };
    });
  };

  const addToExisting = (profile: PersonProfile) => {
    if (chosen === null) return;
    const face = chosen;
    return run(async () => {
      const count = toAssignedCount(await requestJson(`/api/faces/profiles/${seg(profile.id)}/assign-face`, post({ faceId: face, detachFromCluster: true })));
      return { learn: () => onNamed({ ...profile, assignedCount: count }) };
    });
  };

  const empty = stored !== null && boxes.length === 0;

  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onClose, asked: true });
  return (
    <div ref={layerRef} className="fixed inset-0 z-[60] flex items-center justify-center bg-black/60" role="dialog" aria-modal="true" aria-label={t('photoView.open')}>
      <div data-testid="group-photo-dialog" className="flex max-h-[90vh] w-[560px] max-w-full flex-col rounded-lg bg-surface shadow-xl">
        <div className="flex items-center gap-2 border-b border-border p-3">
          <h2 className="flex-1 text-lg font-semibold text-text-primary">{t('photoView.open')}</h2>
          <button type="button" onClick={onClose} className="rounded px-2 py-1 text-sm text-text-secondary hover:bg-surface-raised">
            {t('photoView.close')}
          </button>
        </div>
        <div className="flex flex-col gap-3 overflow-y-auto p-4">
          {empty ? (
            <p className="text-sm text-text-secondary">{t('photoView.empty')}</p>
          ) : (
            <>
              {src && stored ? (
                <FaceBoxPicker
                  imgSrc={src}
                  imgWidth={stored.width}
                  imgHeight={stored.height}
                  bboxes={boxes}
                  markedId={chosen ?? (groupFaceShown ? groupFaceId : undefined)}
                  onPick={(id) => setChosen(id)}
                />
              ) : (
                !error && <div aria-hidden="true" className="aspect-[4/3] w-full animate-pulse rounded bg-gray-500/30" />
              )}
              {stored && (
                <div className="flex items-center gap-3">
                  <button
                    data-destructive
                    type="button"
                    disabled={saving}
                    onClick={() => void remove()}
                    className="rounded-md border border-border px-3 py-1 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50"
                  >
                    {t('photoView.remove')}
                  </button>
                  <span className="text-xs text-text-tertiary">{t('photoView.removeStays')}</span>
                </div>
              )}
              {chosen !== null && (
                <div className="flex flex-col gap-2">
                  <label className="flex flex-col gap-1 text-sm text-text-secondary">
                    {t('photoView.name')}
                    <input
                      type="text"
                      value={name}
                      // eslint-disable-next-line jsx-a11y/no-autofocus -- the field the dialog opens for; focus moves into it as it opens
                      autoFocus
                      onChange={(e) => setName(e.target.value)}
                      onKeyDown={(e) => {
                        if (e.key === 'Enter') void saveName();
                      }}
                      className="rounded-md border border-border bg-surface-raised px-2 py-1 text-text-primary"
                    />
                  </label>
                  {duplicate && <p className="text-xs text-status-warning">{t('photoView.duplicateName')}</p>}
                  <button
                    type="button"
                    disabled={saving || trimmed === '' || duplicate}
                    onClick={() => void saveName()}
                    className="self-start rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover disabled:opacity-50"
                  >
                    {t('photoView.saveName')}
                  </button>
                  {profiles.length > 0 && (
                    <div className="flex flex-col gap-1">
                      <p className="text-xs text-text-tertiary">{t('photoView.addToExisting')}</p>
                      <div className="flex flex-wrap gap-1">
                        {profiles.map((p) => (
                          <button
                            key={String(p.id)}
                            type="button"
                            title={p.name}
                            data-photo-existing-profile-id={String(p.id)}
                            disabled={saving}
                            onClick={() => void addToExisting(p)}
                            className="rounded-full border border-border px-3 py-1 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50"
                          >
                            {p.name}
                          </button>
                        ))}
                      </div>
                    </div>
                  )}
                </div>
              )}
            </>
          )}
          {error && (
            <p role="alert" className="text-sm text-status-red">
              {error}
            </p>
          )}
        </div>
      </div>
    </div>
  );
}

/** The new person with the photo count that the face assignment reported, when it reported one. */
function withCount(profile: PersonProfile, assignAnswer: unknown): PersonProfile {
  try {
    return { ...profile, assignedCount: toAssignedCount(assignAnswer) };
  } catch {
    return profile;
  }
}
