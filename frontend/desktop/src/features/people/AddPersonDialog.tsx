import { useEffect, useRef, useState, type DragEvent, type ReactNode } from 'react';
import { useModalLayer } from '../../components/ModalLayer';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import type { PersonProfile } from '../../api/records';
import { mediaKind } from '../../components/media';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { richText } from '../pairing/richText';
import { useFacesOnlyLibraryBrowse } from './AddPhotoDialog';
import {
  cropSrc,
  dedupeFaceEmbeddings,
  detectFacesInLibraryFile,
  detectFacesInUpload,
  detectionErrorText,
  isDuplicateName,
  referenceOf,
  toReferenceFace,
  type DetectedFace,
  type EmbedReferenceResult,
  type ReferenceFace,
} from './faceMatch';
import { seg, toAssignedProfile, type ClusterId } from './model';
import { ThumbnailImage } from './ThumbnailImage';
import { useSingleSave } from './useSingleSave';

const post = (body: unknown): RequestInit => ({ method: 'POST', body: JSON.stringify(body) });

type Source = 'upload' | 'library';

interface Choice {
  faces: DetectedFace[];
  note: string;
}

export function PersonSymbol({ className = 'h-8 w-8' }: { className?: string }) {
  return (
    <svg viewBox="0 0 24 24" aria-hidden="true" className={className} fill="none" stroke="currentColor" strokeWidth={1.5}>
      <circle cx="12" cy="8" r="4" />
      <path d="M4 20c0-4 4-6 8-6s8 2 8 6" />
    </svg>
  );
}

/** A face crop from the detector, or an empty box when the server sent none. */
export function CropImage({ crop, alt, size }: { crop: string; alt: string; size: number }) {
  const src = cropSrc(crop);
  const style = { width: size, height: size };
  if (!src) return <span role="img" aria-label={alt} style={style} className="block rounded bg-gray-500/30" />;
  return <img src={src} alt={alt} style={style} className="rounded object-cover" draggable={false} />;
}

/** A drop zone that also opens the file chooser; images only, and the chooser forgets each pick. */
export function PhotoDropZone({ disabled, onFile, children, testId }: { disabled: boolean; onFile: (file: File) => void; children: ReactNode; testId: string }) {
  const input = useRef<HTMLInputElement>(null);
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    if (disabled) return;
    const file = e.dataTransfer.files[0];
    if (file) onFile(file);
  };
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid={testId}
      aria-disabled={disabled}
      onClick={() => !disabled && input.current?.click()}
      onKeyDown={(e) => {
        if ((e.key === 'Enter' || e.key === ' ') && !disabled) input.current?.click();
      }}
      onDragOver={(e) => e.preventDefault()}
      onDrop={onDrop}
      className="flex cursor-pointer flex-col items-center justify-center gap-1 rounded-lg border-2 border-dashed border-border p-6 text-center text-sm text-text-secondary hover:bg-surface-raised aria-disabled:cursor-wait"
    >
      {children}
      <input
        ref={input}
        type="file"
        accept="image/*"
        hidden
        data-testid={`${testId}-input`}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file && !disabled) onFile(file);
        }}
      />
    </div>
  );
}

/** Collects reference faces and creates a person, or names a suggested group. */
export interface AddPersonDialogProps {
  /** A face chosen in face search. */
  initialFace?: unknown;
  initialFileId?: number;
  initialFaceId?: ClusterId;
  initialClusterId?: ClusterId;
  profiles: readonly PersonProfile[];
  onClose: () => void;
  onCreated: (profile: PersonProfile, extra?: { namedClusterId?: ClusterId }) => void;
}

export function AddPersonDialog({ profiles, onClose, onCreated, initialFace, initialFileId, initialFaceId, initialClusterId }: AddPersonDialogProps) {
  const { t } = useTranslation('people');
  const groupTarget = initialClusterId !== undefined && initialFileId !== undefined;
  const [refs, setRefs] = useState<ReferenceFace[]>(() => {
    const face = toReferenceFace(initialFace);
    return face ? [face] : [];
  });
  const [tab, setTab] = useState<Source>('upload');
  const [detecting, setDetecting] = useState(initialFileId !== undefined);
  const [choice, setChoice] = useState<Choice | null>(null);
  const [clusterUnmatched, setClusterUnmatched] = useState(false);
  const [coverFileId, setCoverFileId] = useState<number | null>(initialFileId ?? null);
  const [name, setName] = useState('');
  const browse = useFacesOnlyLibraryBrowse(initialFileId === undefined && tab === 'library');
  const alive = useRef(true);
  const { saving, error, setError, run: save } = useSingleSave(alive);
  const started = useRef(false);
  const detection = useRef(0);

  const handleResult = (result: EmbedReferenceResult) => {
    if (result.count === 0 || result.faces.length === 0) {
      setError(t('addPerson.error.noFace'));
      return false;
    }
    const faces = dedupeFaceEmbeddings(result.faces);
    if (groupTarget) setClusterUnmatched(!faces.some((f) => f.matchesCluster));
    if (faces.length === 1) {
      const ref = referenceOf(faces[0]!);
      setRefs((rs) => (initialFileId !== undefined ? [ref] : [...rs, ref]));
      setChoice(null);
    } else if (groupTarget) {
      const matched = faces.find((f) => f.matchesCluster);
      setRefs(matched ? [referenceOf(matched)] : []);
      setChoice({ faces, note: t(matched ? 'addPerson.clusterMatched' : 'addPerson.clusterChoose') });
    } else {
      setChoice({ faces, note: t('addPerson.multipleFaces') });
    }
    return true;
  };

  const detect = async (request: () => Promise<EmbedReferenceResult>, fallback: string, onFaces?: () => void) => {
    const mine = ++detection.current;
    setDetecting(true);
    setError(null);
    try {
      const result = await request();
      if (!alive.current || mine !== detection.current) return;
      if (handleResult(result)) onFaces?.();
    } catch (e) {
      if (!alive.current || mine !== detection.current) return;
      console.warn('[PEOPLE] face detection failed:', e);
      setError(detectionErrorText(e, { modelsUnavailable: t('addPerson.error.modelsUnavailable'), fallback }));
    } finally {
      if (alive.current && mine === detection.current) setDetecting(false);
    }
  };

  useEffect(() => {
    alive.current = true;
    // The group's photo is read once, when the dialog opens.
    if (initialFileId !== undefined && !started.current) {
      started.current = true;
      void detect(() => detectFacesInLibraryFile(initialFileId, initialFaceId), t('addPerson.error.detectFailedLibrary'));
    }
    return () => {
      alive.current = false;
    };
  }, []);

  const upload = (file: File) => void detect(() => detectFacesInUpload(file, file.name), t('addPerson.error.detectFailed'));

  const fromLibrary = (fileId: number) =>
    void detect(
      () => detectFacesInLibraryFile(fileId, groupTarget ? initialFaceId : undefined),
      t('addPerson.error.detectFailedLibrary'),
      () => {
        setCoverFileId((c) => c ?? fileId);
        setTab('upload');
      },
    );

  const choose = (face: DetectedFace) => {
    const ref = referenceOf(face);
    if (groupTarget) {
      setRefs([ref]);
      return;
    }
    setRefs((rs) => [...rs, ref]);
    setChoice(null);
  };

  const trimmed = name.trim();
  const duplicate = isDuplicateName(trimmed, profiles);
  const canCreate = refs.length > 0 && trimmed !== '' && !duplicate && !saving;

  const create = () => {
    if (!canCreate) return;
    return save('[PEOPLE] create profile failed:', t('addPerson.createError'), async () => {
      const only = refs.length === 1 ? refs[0]! : null;
      if (groupTarget && only && (only.matchesCluster || clusterUnmatched)) {
        const profile = toAssignedProfile(await requestJson(`/api/faces/clusters/${seg(initialClusterId!)}/create-profile`, post({ name: trimmed })));
        if (!alive.current) return;
        onCreated(profile, { namedClusterId: initialClusterId });
        onClose();
        return;
      }
      const body: Record<string, unknown> = { name: trimmed, embeddings: refs.map((r) => r.embedding) };
      if (coverFileId !== null) body.thumbnailFileId = coverFileId;
      else if (refs[0]!.cropBase64) body.referenceCropBase64 = refs[0]!.cropBase64;
      const profile = toAssignedProfile(await requestJson('/api/faces/profiles', post(body)));
      if (!alive.current) return;
      onCreated(profile);
      onClose();
    });
  };

  const addGroupTo = (profile: PersonProfile) =>
    void save('[PEOPLE] assign existing profile failed:', t('addPerson.assignError'), async () => {
      const named = toAssignedProfile(await requestJson(`/api/faces/clusters/${seg(initialClusterId!)}/assign-to-profile`, post({ profileId: profile.id })));
      if (!alive.current) return;
      onCreated(named, { namedClusterId: initialClusterId });
      onClose();
    });

  const libraryLabel =
    browse.total !== null ? t('addPerson.tabLibraryCount', { count: browse.total }) : browse.loading ? t('addPerson.tabLibraryLoading') : t('addPerson.tabLibrary');
  const tabClass = (on: boolean) => `rounded-md px-3 py-1 text-sm ${on ? 'bg-accent text-white' : 'text-text-secondary hover:bg-surface-raised'}`;
  const bold = (key: string) => richText(t(key), {});

  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onClose });
  return (
    <div ref={layerRef} className="fixed inset-0 z-[60] flex items-center justify-center bg-black/60" role="dialog" aria-modal="true" aria-label={t('addPerson.title')}>
      <div data-testid="add-person-dialog" className="flex max-h-[90vh] w-[520px] max-w-full flex-col rounded-lg bg-surface shadow-xl">
        <h2 className="border-b border-border p-3 text-lg font-semibold text-text-primary">{t('addPerson.title')}</h2>
        <div className="flex flex-col gap-3 overflow-y-auto p-4">
          {initialFileId !== undefined && detecting && refs.length === 0 && !choice && (
            <p role="status" className="text-sm text-text-secondary">
              {t('addPerson.detecting')}
            </p>
          )}

          {initialFileId === undefined && (
            <>
              <div className="flex gap-2" role="tablist">
                <button type="button" role="tab" aria-selected={tab === 'upload'} onClick={() => setTab('upload')} className={tabClass(tab === 'upload')}>
                  {t('addPerson.tabUpload')}
                </button>
                <button type="button" role="tab" aria-selected={tab === 'library'} onClick={() => setTab('library')} className={tabClass(tab === 'library')}>
                  {libraryLabel}
                </button>
              </div>
              {tab === 'upload' ? (
                <PhotoDropZone testId="add-person-drop" disabled={detecting} onFile={upload}>
                  {detecting ? (
                    <span>{t('addPerson.detecting')}</span>
                  ) : (
                    <>
                      <PersonSymbol />
                      <span className="text-text-primary">{t(refs.length === 0 ? 'addPerson.dropPrompt' : 'addPerson.addAnother')}</span>
                      <span className="text-xs text-text-tertiary">{t('addPerson.morePhotosHint')}</span>
                    </>
                  )}
                </PhotoDropZone>
              ) : (
                <div className="flex flex-col gap-2">
                  <p className="text-xs text-text-secondary">{bold('addPerson.libraryFilterHint')}</p>
                  <p className="text-xs text-text-secondary">{bold('addPerson.librarySearchIgnored')}</p>
                  {browse.total !== null && (
                    <p data-testid="add-person-library-count" className="text-xs text-text-tertiary">
                      {browse.total === 0 ? t('addPerson.noFacesYet') : t('addPerson.showingPhotosWithFaces', { count: browse.total })}
                    </p>
                  )}
                  {browse.loading && browse.files.length === 0 ? (
                    <p className="text-sm text-text-secondary">{t('addPerson.loadingLibrary')}</p>
                  ) : browse.files.length === 0 ? (
                    <p className="text-sm text-text-secondary">{t('addPerson.noPhotosInLibrary')}</p>
                  ) : (
                    <div className="grid max-h-72 grid-cols-4 gap-1 overflow-y-auto">
                      {browse.files.map((f) => (
                        <button
                          key={f.id}
                          type="button"
                          title={f.filename}
                          data-add-person-file={f.id}
                          disabled={detecting}
                          onClick={() => fromLibrary(f.id)}
                          className="relative aspect-square overflow-hidden rounded bg-surface-raised disabled:opacity-50"
                        >
                          <ThumbnailImage fileId={f.id} alt={f.filename} />
                          {mediaKind(f) === 'video' && <VideoThumbMark />}
                        </button>
                      ))}
                    </div>
                  )}
                  {detecting && <p className="text-sm text-text-secondary">{t('addPerson.detecting')}</p>}
                </div>
              )}
            </>
          )}

          {choice && (
            <div className="flex flex-col gap-2">
              <p className="text-sm text-text-secondary">{choice.note}</p>
              <div className="flex flex-wrap gap-2">
                {choice.faces.map((f, i) => (
                  <button
                    key={`${f.index}-${i}`}
                    type="button"
                    data-face-choice={f.index}
                    data-selected={f.cropBase64 !== '' && refs.some((r) => r.cropBase64 === f.cropBase64) ? 'true' : 'false'}
                    onClick={() => choose(f)}
                    className="rounded border-2 border-transparent data-[selected=true]:border-accent"
                  >
                    <CropImage crop={f.cropBase64} alt={t('addPerson.faceAlt', { index: i + 1 })} size={80} />
                  </button>
                ))}
              </div>
            </div>
          )}

          {refs.length > 0 && (
            <div className="flex flex-col gap-1">
              <p className="text-xs text-text-tertiary">
                {initialFileId !== undefined ? t('addPerson.profileFace') : t('addPerson.referencePhotos', { count: refs.length })}
              </p>
              <div className="flex flex-wrap gap-2">
                {refs.map((r, i) => (
                  <div key={i} className="group relative" data-reference={i}>
                    <CropImage crop={r.cropBase64} alt={t('addPerson.referenceAlt', { index: i + 1 })} size={64} />
                    <button
                      type="button"
                      aria-label={t('addPerson.removeReference', { index: i + 1 })}
                      onClick={() => setRefs((rs) => rs.filter((_, j) => j !== i))}
                      className="absolute -right-1 -top-1 hidden h-5 w-5 items-center justify-center rounded-full bg-black/70 text-xs text-white group-hover:flex group-focus-within:flex"
                    >
                      ✕
                    </button>
                  </div>
                ))}
              </div>
            </div>
          )}

          {groupTarget && refs.length > 0 && profiles.length > 0 && (
            <div className="flex flex-col gap-1">
              <p className="text-xs text-text-tertiary">{t('addPerson.addToExisting')}</p>
              <div className="flex flex-wrap gap-1">
                {profiles.map((p) => (
                  <button
                    key={String(p.id)}
                    type="button"
                    data-existing-profile-id={String(p.id)}
                    disabled={saving}
                    onClick={() => addGroupTo(p)}
                    className="flex items-center gap-1 rounded-full border border-border py-0.5 pl-0.5 pr-3 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50"
                  >
                    <span className="block h-6 w-6 overflow-hidden rounded-full bg-surface-raised text-text-tertiary">
                      {typeof p.thumbnailId === 'number' ? <ThumbnailImage fileId={p.thumbnailId} alt="" /> : <PersonSymbol className="h-6 w-6" />}
                    </span>
                    {p.name}
                  </button>
                ))}
              </div>
            </div>
          )}

          {refs.length > 0 && (
            <label className="flex flex-col gap-1 text-sm text-text-secondary">
              {t('addPerson.nameLabel')}
              <input
                type="text"
                value={name}
                autoFocus
                placeholder={t('addPerson.namePlaceholder')}
                onChange={(e) => setName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') void create();
                }}
                className="rounded-md border border-border bg-surface-raised px-2 py-1 text-text-primary"
              />
            </label>
          )}
          {refs.length > 0 && duplicate && (
            <p className="text-xs text-status-warning">{t(groupTarget ? 'addPerson.duplicateName' : 'addPerson.duplicateNameNew', { name: trimmed })}</p>
          )}

          {error && (
            <p role="alert" className="text-sm text-status-red">
              {error}
            </p>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" onClick={onClose} className="rounded-md px-3 py-1 text-sm text-text-secondary hover:bg-surface-raised">
              {t('common:action.cancel')}
            </button>
            <button
              type="button"
              disabled={!canCreate}
              onClick={() => void create()}
              className="rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover disabled:opacity-50"
            >
              {saving ? t('addPerson.creating') : t('addPerson.createProfile')}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
