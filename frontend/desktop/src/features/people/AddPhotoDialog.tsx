import { useEffect, useRef, useState } from 'react';
import { useModalLayer } from '../../components/ModalLayer';
import { useTranslation } from 'react-i18next';
import { request, requestJson } from '../../api/request';
import { personWork, useSharedAction } from '../../api/sharedAction';
import { useLatest } from '../../api/useRequest';
import type { MediaFile } from '../../api/records';
import { mediaKind } from '../../components/media';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { readBrowsePrefs } from '../library/query';
import { richText } from '../pairing/richText';
import { seg, type ClusterId } from './model';
import { EXPORT_PAGE_SIZE, toAssignedCount, toFacesOfFile, toFilesPage, type FacesOfFile } from './profile';
import { ThumbnailImage } from './ThumbnailImage';

export interface FacesOnlyBrowse {
  files: MediaFile[];
  total: number | null;
  loading: boolean;
  /** Why the photos could not be read: an unread library is not an empty one. */
  error: string | null;
}

/** Library photos with detected faces, loaded page by page under the library's browse filters while `active`. */
export function useFacesOnlyLibraryBrowse(active: boolean): FacesOnlyBrowse {
  const [state, setState] = useState<FacesOnlyBrowse>({ files: [], total: null, loading: false, error: null });
  const load = useLatest('[FacesOnlyLibraryBrowse] library load failed:');
  useEffect(() => {
    if (!active) return;
    setState({ files: [], total: null, loading: true, error: null });
    const prefs = readBrowsePrefs();
    void load.run(
      async (signal) => {
        const seen = new Set<number>();
        const files: MediaFile[] = [];
        let offset = 0;
        let total = 0;
        for (;;) {
          const q = new URLSearchParams({ limit: String(EXPORT_PAGE_SIZE), offset: String(offset), facesOnly: 'true' });
          if (prefs.mediaFilter !== 'any') q.set('mediaType', prefs.mediaFilter);
          if (prefs.deviceFilter !== 'all') q.set('deviceId', prefs.deviceFilter);
          const page = toFilesPage(await requestJson(`/api/files?${q}`, { signal }));
          total = page.total;
          for (const f of page.files) {
            if (seen.has(f.id)) continue;
            seen.add(f.id);
            files.push(f);
          }
          // Each page shows as it comes, unless this load was replaced or the view closed.
          if (!signal.aborted) setState({ files: [...files], total, loading: true, error: null });
          offset += page.files.length;
          if (page.files.length === 0 || offset >= total) break;
        }
        if (files.length !== total) console.warn('[FacesOnlyLibraryBrowse] library grid count mismatch after dedupe:', files.length, 'vs API total', total);
        return { files, total };
      },
      {
        ok: ({ files, total }) => setState({ files, total, loading: false, error: null }),
        fail: (error) => setState({ files: [], total: null, loading: false, error }),
      },
    );
    return () => load.cancel();
  }, [active, load]);
  return state;
}

export interface FaceBox {
  id: ClusterId;
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface FaceBoxPickerProps {
  imgSrc: string;
  imgWidth: number;
  imgHeight: number;
  bboxes: readonly FaceBox[];
  markedId?: ClusterId;
  disabled?: boolean;
  onPick: (id: ClusterId) => void;
}

const pct = (v: number, of: number) => `${of > 0 ? (v / of) * 100 : 0}%`;

/** The whole photo with one button over each face box, placed in percent of the photo. */
export function FaceBoxPicker({ imgSrc, imgWidth, imgHeight, bboxes, markedId, disabled = false, onPick }: FaceBoxPickerProps) {
  const { t } = useTranslation('people');
  return (
    <div className="relative w-full" style={{ aspectRatio: imgWidth > 0 && imgHeight > 0 ? `${imgWidth} / ${imgHeight}` : undefined }}>
      <img src={imgSrc} alt={t('addPhoto.pickFaceAlt')} className="h-full w-full object-contain" />
      {bboxes.map((b) => (
        <button
          key={String(b.id)}
          type="button"
          aria-label={t('addPhoto.faceBoxAlt', { id: String(b.id) })}
          aria-current={markedId !== undefined && String(markedId) === String(b.id) ? 'true' : undefined}
          disabled={disabled}
          onClick={() => onPick(b.id)}
          className="absolute rounded border-2 border-white shadow hover:border-accent aria-[current=true]:border-accent"
          style={{ left: pct(b.x, imgWidth), top: pct(b.y, imgHeight), width: pct(b.w, imgWidth), height: pct(b.h, imgHeight) }}
        />
      ))}
    </div>
  );
}

export interface AddPhotoDialogProps {
  profileId: ClusterId;
  /** The person's name, said with a failure that ends after the dialog closed. */
  profileName: string;
  onClose: () => void;
  onAssigned: (assignedCount: number) => void;
}

interface FaceMode {
  fileId: number;
  src: string;
  faces: FacesOfFile;
}

export function AddPhotoDialog({ profileId, profileName, onClose, onAssigned }: AddPhotoDialogProps) {
  const { t } = useTranslation('people');
  const browse = useFacesOnlyLibraryBrowse(true);
  const [checking, setChecking] = useState<number | null>(null);
  const [ownError, setError] = useState<string | null>(null);
  const [faceMode, setFaceMode] = useState<FaceMode | null>(null);
  const blobUrl = useRef<string | null>(null);
  // One assignment at a time: a double click on a face must not send it twice.
  // The person's count learns the assignment even when the dialog was closed meanwhile.
  const assigning = useSharedAction(personWork(profileId, 'assign', profileName), '[PeoplePage] assign face failed:', {
    showsError: true,
    describe: () => t('addPhoto.assignError'),
  });
  const error = ownError ?? assigning.error;
  const creating = assigning.busy;
  // The newest photo picked is the one checked; an earlier check's answer is dropped.
  const check = useLatest('[PeoplePage] add photo check failed:');

  const setBlob = (url: string | null) => {
    if (blobUrl.current) URL.revokeObjectURL(blobUrl.current);
    blobUrl.current = url;
  };
  useEffect(
    () => () => {
      if (blobUrl.current) URL.revokeObjectURL(blobUrl.current);
      blobUrl.current = null;
    },
    [],
  );

  const assign = (faceId: ClusterId) => {
    setError(null);
    return assigning.run(
      async () => toAssignedCount(await requestJson(`/api/faces/profiles/${seg(profileId)}/assign-face`, { method: 'POST', body: JSON.stringify({ faceId }) })),
      {
        apply: onAssigned,
        ok: onClose,
      },
    );
  };

  const pick = (fileId: number) => {
    setError(null);
    setChecking(fileId);
    return check.run(
      async (signal) => {
        const faces = toFacesOfFile(await requestJson(`/api/faces/by-file/${fileId}`, { signal }));
        const blob = faces.faces.length > 1 ? await (await request(`/api/media/${fileId}`, { signal })).blob() : null;
        return { faces, blob };
      },
      {
        ok: ({ faces, blob }) => {
          setChecking(null);
          if (faces.faces.length === 0) {
            setError(t('addPhoto.noFacesDetected'));
          } else if (faces.faces.length === 1 || blob === null) {
            void assign(faces.faces[0]!.id);
          } else {
            const src = URL.createObjectURL(blob);
            setBlob(src);
            setFaceMode({ fileId, src, faces });
          }
        },
        fail: () => {
          setChecking(null);
          setError(t('addPhoto.assignError'));
        },
      },
    );
  };

  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onClose, asked: true });
  return (
    <div ref={layerRef} className="fixed inset-0 z-[60] flex items-center justify-center bg-black/60" role="dialog" aria-modal="true" aria-label={t('addPhoto.title')}>
      <div data-testid="add-photo-dialog" className="flex max-h-[80vh] w-[32rem] flex-col gap-3 rounded-lg bg-surface p-4 shadow-xl">
        <div className="flex items-center gap-2">
          {faceMode && (
            <button
              type="button"
              aria-label={t('common:action.back')}
              onClick={() => {
                setFaceMode(null);
                setBlob(null);
                setError(null);
              }}
              className="px-1 text-text-secondary"
            >
              ←
            </button>
          )}
          <h2 className="flex-1 text-lg font-semibold text-text-primary">{t('addPhoto.title')}</h2>
          <button type="button" aria-label={t('photoView.close')} onClick={onClose} className="px-1 text-text-secondary">
            ✕
          </button>
        </div>
        {creating && <p role="status" className="text-sm text-text-secondary">{t('addPerson.creating')}</p>}
        {error && <p role="alert" className="text-sm text-status-red">{error}</p>}
        {faceMode ? (
          <>
            <p className="text-sm text-text-secondary">{t('addPhoto.multipleFaces')}</p>
            <FaceBoxPicker imgSrc={faceMode.src} imgWidth={faceMode.faces.width} imgHeight={faceMode.faces.height} bboxes={faceMode.faces.faces} disabled={creating} onPick={(id) => void assign(id)} />
          </>
        ) : (
          <>
            <p className="text-sm text-text-secondary">{richText(t('addPhoto.libraryFilterHint'), {})}</p>
            {browse.total !== null && (
              <p data-testid="add-photo-count" className="text-xs text-text-tertiary">
                {browse.total === 0 ? t('addPhoto.noFacesYet') : t('addPhoto.showingPhotosWithFaces', { count: browse.total })}
              </p>
            )}
            {browse.error !== null ? (
              <p role="alert" className="text-sm text-status-red" data-testid="add-photo-load-failed">
                {t('common:error.loadFailed', { error: browse.error })}
              </p>
            ) : browse.loading && browse.files.length === 0 ? (
              <p className="text-sm text-text-secondary">{t('addPhoto.loadingLibrary')}</p>
            ) : browse.files.length === 0 ? (
              <p className="text-sm text-text-secondary">{t('addPhoto.noPhotosInLibrary')}</p>
            ) : (
              <div className="grid grid-cols-4 gap-1 overflow-y-auto">
                {browse.files.map((f) => (
                  <button
                    key={f.id}
                    type="button"
                    title={f.filename}
                    data-add-photo={f.id}
                    disabled={checking === f.id || creating}
                    onClick={() => void pick(f.id)}
                    className="relative aspect-square overflow-hidden rounded bg-surface-raised disabled:opacity-50"
                  >
                    <ThumbnailImage fileId={f.id} alt={f.filename} />
                    {mediaKind(f) === 'video' && <VideoThumbMark />}
                  </button>
                ))}
              </div>
            )}
          </>
        )}
      </div>
    </div>
  );
}
