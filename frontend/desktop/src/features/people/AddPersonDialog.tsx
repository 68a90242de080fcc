import { useRef, type DragEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { mediaKind } from '../../components/media';
import { useModalLayer } from '../../components/ModalLayer';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { richText } from '../pairing/richText';
import { cropSrc } from './faceMatch';
import { ThumbnailImage } from './ThumbnailImage';
import { useAddPerson, type AddPerson, type AddPersonDialogProps } from './useAddPerson';

export type { AddPersonDialogProps };

export function AddPersonDialog(props: AddPersonDialogProps) {
  const { onClose } = props;
  const { t } = useTranslation('people');
  const form = useAddPerson(props);
  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onClose, asked: true });
  return (
    <div ref={layerRef} className="fixed inset-0 z-[60] flex items-center justify-center bg-black/60" role="dialog" aria-modal="true" aria-label={t('addPerson.title')}>
      <div data-testid="add-person-dialog" className="flex max-h-[90vh] w-[520px] max-w-full flex-col rounded-lg bg-surface shadow-xl">
        <h2 className="border-b border-border p-3 text-lg font-semibold text-text-primary">{t('addPerson.title')}</h2>
        <div className="flex flex-col gap-3 overflow-y-auto p-4">
          {form.fixedPhoto && form.detecting && form.refs.length === 0 && !form.choice && (
            <p role="status" className="text-sm text-text-secondary">
              {t('addPerson.detecting')}
            </p>
          )}

          {!form.fixedPhoto && <PhotoSources form={form} />}
          <FaceChoiceRow form={form} />
          <ReferenceFaces form={form} />

          {form.error && (
            <p role="alert" className="text-sm text-status-red">
              {form.error}
            </p>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" onClick={onClose} className="rounded-md px-3 py-1 text-sm text-text-secondary hover:bg-surface-raised">
              {t('common:action.cancel')}
            </button>
            <button
              type="button"
              disabled={!form.canCreate}
              onClick={() => void form.create()}
              className="rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover disabled:opacity-50"
            >
              {form.saving ? t('addPerson.creating') : t('addPerson.createProfile')}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

const tabClass = (on: boolean) => `rounded-md px-3 py-1 text-sm ${on ? 'bg-accent text-white' : 'text-text-secondary hover:bg-surface-raised'}`;

/** Where a photo comes from: an upload (drop or choose) or the library's photos with faces. */
function PhotoSources({ form }: { form: AddPerson }) {
  const { t } = useTranslation('people');
  const { tab, browse, detecting } = form;
  const libraryLabel =
    browse.total !== null ? t('addPerson.tabLibraryCount', { count: browse.total }) : browse.loading ? t('addPerson.tabLibraryLoading') : t('addPerson.tabLibrary');
  const bold = (key: string) => richText(t(key), {});
  return (
    <>
      <div className="flex gap-2" role="tablist">
        <button type="button" role="tab" aria-selected={tab === 'upload'} onClick={() => form.setTab('upload')} className={tabClass(tab === 'upload')}>
          {t('addPerson.tabUpload')}
        </button>
        <button type="button" role="tab" aria-selected={tab === 'library'} onClick={() => form.setTab('library')} className={tabClass(tab === 'library')}>
          {libraryLabel}
        </button>
      </div>
      {tab === 'upload' ? (
        <PhotoDropZone testId="add-person-drop" disabled={detecting} onFile={form.upload}>
          {detecting ? (
            <span>{t('addPerson.detecting')}</span>
          ) : (
            <>
              <PersonSymbol />
              <span className="text-text-primary">{t(form.refs.length === 0 ? 'addPerson.dropPrompt' : 'addPerson.addAnother')}</span>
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
          {browse.error !== null ? (
            <p role="alert" className="text-sm text-status-red" data-testid="add-person-load-failed">
              {t('common:error.loadFailed', { error: browse.error })}
            </p>
          ) : browse.loading && browse.files.length === 0 ? (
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
                  onClick={() => form.fromLibrary(f.id)}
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
  );
}

/** A choice among several faces found in one photo. */
function FaceChoiceRow({ form }: { form: AddPerson }) {
  const { t } = useTranslation('people');
  const { choice, refs } = form;
  if (!choice) return null;
  return (
    <div className="flex flex-col gap-2">
      <p className="text-sm text-text-secondary">{choice.note}</p>
      <div className="flex flex-wrap gap-2">
        {choice.faces.map((f, i) => (
          <button
            key={`${f.index}-${i}`}
            type="button"
            data-face-choice={f.index}
            data-selected={f.cropBase64 !== '' && refs.some((r) => r.cropBase64 === f.cropBase64) ? 'true' : 'false'}
            onClick={() => form.choose(f)}
            className="rounded border-2 border-transparent data-[selected=true]:border-accent"
          >
            <CropImage crop={f.cropBase64} alt={t('addPerson.faceAlt', { index: i + 1 })} size={80} />
          </button>
        ))}
      </div>
    </div>
  );
}

/** Shown once there is a reference face: the references, the people to join, and the name. */
function ReferenceFaces({ form }: { form: AddPerson }) {
  const { t } = useTranslation('people');
  const { refs, profiles, groupTarget } = form;
  if (refs.length === 0) return null;
  return (
    <>
      <div className="flex flex-col gap-1">
        <p className="text-xs text-text-tertiary">{form.fixedPhoto ? t('addPerson.profileFace') : t('addPerson.referencePhotos', { count: refs.length })}</p>
        <div className="flex flex-wrap gap-2">
          {refs.map((r, i) => (
            <div key={i} className="group relative" data-reference={i}>
              <CropImage crop={r.cropBase64} alt={t('addPerson.referenceAlt', { index: i + 1 })} size={64} />
              <button
                data-destructive
                type="button"
                aria-label={t('addPerson.removeReference', { index: i + 1 })}
                onClick={() => form.removeRef(i)}
                className="absolute -right-1 -top-1 flex h-5 w-5 items-center justify-center rounded-full bg-black/70 text-xs text-white opacity-0 group-hover:opacity-100 focus-visible:opacity-100 focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-accent"
              >
                ✕
              </button>
            </div>
          ))}
        </div>
      </div>

      {groupTarget && profiles.length > 0 && (
        <div className="flex flex-col gap-1">
          <p className="text-xs text-text-tertiary">{t('addPerson.addToExisting')}</p>
          <div className="flex flex-wrap gap-1">
            {profiles.map((p) => (
              <button
                key={String(p.id)}
                type="button"
                data-existing-profile-id={String(p.id)}
                disabled={form.saving}
                onClick={() => form.addGroupTo(p)}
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

      <label className="flex flex-col gap-1 text-sm text-text-secondary">
        {t('addPerson.nameLabel')}
        <input
          type="text"
          value={form.name}
          // eslint-disable-next-line jsx-a11y/no-autofocus -- the field the dialog opens for; focus moves into it as it opens
          autoFocus
          placeholder={t('addPerson.namePlaceholder')}
          onChange={(e) => form.setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void form.create();
          }}
          className="rounded-md border border-border bg-surface-raised px-2 py-1 text-text-primary"
        />
      </label>
      {form.duplicate && <p className="text-xs text-status-warning">{t(groupTarget ? 'addPerson.duplicateName' : 'addPerson.duplicateNameNew', { name: form.trimmed })}</p>}
    </>
  );
}

// The pieces below are shared with the face search dialog, which takes them from here and so loads with this chunk.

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
