// The top of a person's panel: the cover photo button, the name (editable in place) and the photo count.
import clsx from 'clsx';
import { User } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { PersonProfile } from '../../api/records';
import { ThumbnailImage } from './ThumbnailImage';
import type { ProfileEdits } from './useProfileEdits';
import type { ProfilePhotos } from './useProfilePhotos';

export function ProfileHeader({ profile, edits, photos, onClose }: { profile: PersonProfile; edits: ProfileEdits; photos: ProfilePhotos; onClose: () => void }) {
  const { t } = useTranslation('people');
  const { coverMode, renaming, draft, nameTaken, rename } = edits;
  const cover = profile.thumbnailId;
  const coverNumber = typeof cover === 'number' ? cover : Number(cover);
  const noPhotos = !photos.loading && photos.files.length === 0;
  return (
    <>
      <header className="flex items-center gap-2 border-b border-border-subtle p-3">
        <button
          type="button"
          aria-label={t('profile.changePhoto')}
          title={t('profile.changePhoto')}
          aria-pressed={coverMode}
          data-profile-thumbnail={cover ?? ''}
          disabled={edits.coverBusy || noPhotos}
          onClick={edits.toggleCoverMode}
          className={clsx('h-12 w-12 shrink-0 overflow-hidden rounded-full bg-surface-raised text-text-tertiary', coverMode && 'ring-2 ring-accent')}
        >
          {cover !== null && Number.isSafeInteger(coverNumber) ? <ThumbnailImage fileId={coverNumber} alt={profile.name} /> : <User className="m-auto h-6 w-6" aria-hidden="true" />}
        </button>
        <div className="min-w-0 flex-1">
          {renaming ? (
            <div className="flex items-center gap-1">
              <input
                // eslint-disable-next-line jsx-a11y/no-autofocus -- the field the dialog opens for; focus moves into it as it opens
                autoFocus
                value={draft}
                aria-label={t('profile.rename')}
                readOnly={rename.busy}
                aria-busy={rename.busy}
                onChange={(e) => edits.setDraft(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') void edits.saveName();
                  else if (e.key === 'Escape') {
                    e.stopPropagation();
                    edits.cancelRename();
                  }
                }}
                className="min-w-0 flex-1 rounded border border-border bg-background px-1 text-sm text-text-primary"
              />
              <button type="button" aria-label={t('photoView.saveName')} disabled={rename.busy || nameTaken} onClick={() => void edits.saveName()} className="px-1 text-text-primary disabled:opacity-50">
                {rename.busy ? '…' : '✓'}
              </button>
            </div>
          ) : (
            <div className="flex items-center gap-1">
              <span data-testid="profile-name" className="truncate font-semibold text-text-primary">
                {rename.saving ?? profile.name}
              </span>
              <button
                type="button"
                title={t('profile.rename')}
                aria-label={t('profile.rename')}
                disabled={rename.busy}
                onClick={edits.startRename}
                className="px-1 text-text-tertiary hover:text-text-primary disabled:opacity-50"
              >
                ✎
              </button>
            </div>
          )}
          {rename.busy && (
            <p role="status" className="text-xs text-text-secondary">
              {t('common:action.saving')}
            </p>
          )}
          {nameTaken && <p className="text-xs text-status-warning">{t('addPerson.duplicateNameNew', { name: draft.trim() })}</p>}
          {rename.error !== null && <p className="text-xs text-status-red">{rename.error}</p>}
          {(photos.loadError === null || photos.files.length > 0) && (
            <p data-testid="profile-total" className="text-xs text-text-tertiary">
              {t('common:count.photo', { count: photos.total })}
            </p>
          )}
        </div>
        <button type="button" aria-label={t('photoView.close')} onClick={onClose} className="px-1 text-text-secondary">
          ✕
        </button>
      </header>
      {coverMode && (
        <div className="px-3 pt-2 text-xs">
          <p role="status" className="text-text-secondary">
            {t('profile.choosePhoto')}
          </p>
          {edits.coverError && <p className="text-status-red">{t('profile.saveError')}</p>}
        </div>
      )}
    </>
  );
}
