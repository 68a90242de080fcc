// The photos in a person's panel: the order or selection bar, the tiles, and the button for more.
import clsx from 'clsx';
import { Check } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { MediaFile, PersonProfile } from '../../api/records';
import { LoadFailed } from '../../components/LoadFailed';
import { mediaKind } from '../../components/media';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { sameId } from './model';
import { ThumbnailImage } from './ThumbnailImage';
import type { PhotoSelection } from './usePhotoSelection';
import type { ProfileEdits } from './useProfileEdits';
import type { ProfilePhotos } from './useProfilePhotos';

export interface ProfilePhotoGridProps {
  cover: PersonProfile['thumbnailId'];
  photos: ProfilePhotos;
  edits: ProfileEdits;
  selection: PhotoSelection;
  showConfidence: boolean;
  onOpen: (index: number) => void;
}

export function ProfilePhotoGrid({ cover, photos, edits, selection, showConfidence, onOpen }: ProfilePhotoGridProps) {
  const { t } = useTranslation('people');
  const { files, total, loading, loadError, loadingMore } = photos;
  const { selecting, selected } = selection;
  const { coverMode } = edits;

  const clickTile = (file: MediaFile, index: number) => {
    if (selecting) selection.toggle(file.id);
    else if (coverMode) void edits.chooseCover(file);
    else onOpen(index);
  };

  if (loading) return <p className="text-sm text-text-secondary">{t('profile.loading')}</p>;
  if (loadError !== null && files.length === 0) return <LoadFailed error={loadError} onRetry={() => void photos.loadFirst()} />;
  if (files.length === 0) return <p className="text-sm text-text-secondary">{t('profile.noPhotos')}</p>;
  return (
    <>
      <div className="mb-2 flex items-center gap-2 text-sm">
        {selecting ? (
          <>
            <span data-testid="profile-selected-count" className="text-text-secondary">
              {t('profile.selectionCount', { count: selected.size })}
            </span>
            <button type="button" onClick={selection.end} className="ml-auto text-accent">
              {t('profile.cancelSelection')}
            </button>
          </>
        ) : (
          <>
            <select
              aria-label={t('profile.sortOrder')}
              value={photos.order}
              disabled={loadingMore}
              onChange={(e) => photos.setOrder(e.target.value === 'oldest' ? 'oldest' : 'newest')}
              className="rounded border border-border bg-background px-1 text-text-primary"
            >
              <option value="newest">{t('profile.sortNewest')}</option>
              <option value="oldest">{t('profile.sortOldest')}</option>
            </select>
            <button
              type="button"
              disabled={coverMode || loadingMore}
              onClick={() => {
                edits.setCoverMode(false);
                selection.begin();
              }}
              className="ml-auto text-accent disabled:opacity-50"
            >
              {t('profile.selectPhotos')}
            </button>
          </>
        )}
      </div>
      <div className="grid grid-cols-3 gap-1">
        {files.map((f, i) => {
          const isCover = sameId(cover, f.id);
          const isSelected = selected.has(f.id);
          return (
            <div
              key={f.id}
              data-testid={`profile-photo-tile-${f.id}`}
              data-profile-photo={f.id}
              data-profile-selected={isSelected ? 'true' : 'false'}
              data-profile-head={isCover ? 'true' : 'false'}
              className={clsx(
                'group relative aspect-square cursor-pointer overflow-hidden rounded bg-surface-raised',
                isCover && 'ring-2 ring-accent',
                coverMode && 'hover:ring-2 hover:ring-accent-hover',
              )}
            >
              <ThumbnailImage fileId={f.id} alt={f.filename} />
              {mediaKind(f) === 'video' && <VideoThumbMark />}
              {selecting && (
                <span className={clsx('absolute right-1 top-1 flex h-5 w-5 items-center justify-center rounded-full border border-white', isSelected ? 'bg-accent' : 'bg-black/30')}>
                  {isSelected && <Check className="h-3 w-3 text-white" aria-hidden="true" />}
                </span>
              )}
              {/* The tile's own action: a button over the whole tile. The remove button
                  beside it is a control of its own, not nested in this one. */}
              <button
                type="button"
                role={selecting ? 'checkbox' : undefined}
                aria-checked={selecting ? isSelected : undefined}
                aria-pressed={!selecting && coverMode ? isCover : undefined}
                aria-label={f.filename}
                data-profile-tile-action
                onClick={() => clickTile(f, i)}
                className="absolute inset-0 h-full w-full focus-visible:outline focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-accent"
              />
              {!selecting && (
                <button
                  data-destructive
                  type="button"
                  title={t('profile.removeFromProfile')}
                  aria-label={t('profile.removeFromProfile')}
                  onClick={(e) => {
                    e.stopPropagation();
                    void photos.removeFile(f);
                  }}
                  className="absolute right-0.5 top-0.5 rounded-full bg-black/60 px-1 text-xs text-white opacity-0 group-hover:opacity-100 focus:opacity-100"
                >
                  ✕
                </button>
              )}
              {showConfidence && typeof f.confidence === 'number' && (
                <span data-face-confidence className="absolute bottom-0.5 left-0.5 rounded bg-black/60 px-1 text-[10px] text-white opacity-0 group-hover:opacity-100">
                  {Math.round(f.confidence * 100)}%
                </span>
              )}
            </div>
          );
        })}
      </div>
      {!loading && files.length < total && (
        <button type="button" disabled={loadingMore} onClick={() => void photos.loadMore()} className="mt-2 w-full rounded-md border border-border py-1 text-sm text-text-primary disabled:opacity-50">
          {loadingMore ? t('profile.loadingMore') : t('profile.loadMore', { count: total - files.length })}
        </button>
      )}
      {photos.moreError !== null && (
        <p role="alert" className="mt-1 text-sm text-status-red" data-testid="profile-more-error">
          {photos.moreError}
        </p>
      )}
    </>
  );
}
