import clsx from 'clsx';
import { Check } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { mediaKind } from '../../components/media';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { SelectionToolbar } from '../export/SelectionToolbar';
import type { FileOrder } from './model';
import { formatDateRange, secondaryName } from './placeListModel';
import type { Selection } from './selectionModel';
import { PlaceBadge, PlaceThumbnail } from './PlaceThumbnail';
import type { MapSelectionState } from './useMapSelection';
import type { PhotoGridState } from './usePhotoGrid';

const tileRing = (on: boolean, hoverRing: boolean) => clsx(on ? 'ring-2 ring-accent' : hoverRing && 'hover:ring-2 hover:ring-accent/60');

interface PhotoGridProps {
  sel: MapSelectionState & { selection: Selection };
  grid: PhotoGridState;
  language: string;
}

/** The open place's photos by month, with the cover, selection and export controls above them. */
export function PhotoGrid({ sel, grid, language }: PhotoGridProps) {
  const { t } = useTranslation('map');
  const { t: tp } = useTranslation('people');
  const { selection, files, filesLoaded, hasMore, loadingMore, loadMore, order, changeOrder, selecting, picked, coverMode, closeSelection } = sel;
  const { coverable, coverBusy, selectedPlace, gridTitle, exportLoading, monthGroups, remaining } = grid;
  return (
    <div data-testid="photo-grid" className="flex h-1/2 min-h-0 flex-col border-t border-border">
      <div data-testid="photo-grid-header" className="flex flex-wrap items-center gap-2 px-4 py-2">
        {coverable ? (
          <button
            type="button"
            aria-label={t('changeCover')}
            aria-pressed={coverMode}
            disabled={coverBusy || files.length === 0}
            onClick={grid.toggleCoverMode}
            className="rounded-lg disabled:opacity-60"
          >
            <PlaceBadge coverFileId={selection.coverFileId} />
          </button>
        ) : (
          <PlaceBadge coverFileId={null} />
        )}
        {/* At least 12rem: the controls wrap below the title before it is cut to a letter; the whole title is its tooltip. */}
        <div className="min-w-[12rem] flex-1">
          <h2 className="truncate text-base font-semibold text-text-primary" data-testid="photo-grid-title" title={gridTitle}>
            {gridTitle}
          </h2>
          {selectedPlace && (
            <p className="truncate text-xs text-text-secondary">
              {[secondaryName({ name: selectedPlace.displayName, localName: selectedPlace.localName }, language), formatDateRange(selectedPlace.earliestTakenAt, selectedPlace.latestTakenAt, language)]
                .filter(Boolean)
                .join(' · ')}
            </p>
          )}
        </div>
        {!selecting ? (
          <>
            <label className="flex items-center gap-1 text-xs text-text-secondary">
              {tp('profile.sortOrder')}
              <select value={order} onChange={(e) => changeOrder(e.target.value as FileOrder)} className="rounded border border-border bg-surface px-1 py-0.5 text-xs">
                <option value="newest">{tp('profile.sortNewest')}</option>
                <option value="oldest">{tp('profile.sortOldest')}</option>
              </select>
            </label>
            <button type="button" disabled={coverMode} onClick={grid.startSelecting} className="rounded-md border border-border px-2 py-1 text-xs disabled:opacity-50">
              {tp('profile.selectPhotos')}
            </button>
            <button type="button" disabled={exportLoading} onClick={() => void grid.exportAll()} className="rounded-md border border-border px-2 py-1 text-xs disabled:opacity-50">
              {tp('profile.export')}
            </button>
          </>
        ) : (
          <button type="button" onClick={grid.cancelSelecting} className="rounded-md border border-border px-2 py-1 text-xs">
            {tp('profile.cancelSelection')}
          </button>
        )}
        {selection.kind === 'place' && (
          <button type="button" disabled={coverBusy} onClick={grid.setAsCover} className="rounded-md border border-border px-2 py-1 text-xs disabled:opacity-50">
            {t('setCover')}
          </button>
        )}
        <button type="button" aria-label={t('close')} onClick={closeSelection} className="rounded-md px-2 py-1 text-sm hover:bg-surface-hover">
          ✕
        </button>
      </div>
      {coverMode && (
        <p role="status" className="px-4 pb-1 text-xs text-text-secondary">
          {t('chooseCover')}
        </p>
      )}
      {selecting && (
        <SelectionToolbar
          count={picked.size}
          actions={[{ id: 'export-selected', label: tp('profile.exportSelected'), variant: 'primary', onClick: grid.exportSelected }]}
          clearLabel={tp('profile.clearSelection')}
          onClear={grid.clearPicked}
        />
      )}
      <div data-testid="photo-grid-scroll" className="min-h-0 flex-1 overflow-y-auto px-4 pb-4">
        {filesLoaded && files.length === 0 && (
          <p data-testid="photo-grid-empty" className="pt-3 text-sm text-text-secondary">
            {t('empty.title')}
          </p>
        )}
        {monthGroups.map((g) => (
          <section key={g.key}>
            <h3 className="pb-1 pt-3 text-xs font-semibold text-text-secondary">{g.heading}</h3>
            <div className="grid grid-cols-4 gap-2 xl:grid-cols-6">
              {g.files.map((f) => {
                const on = f.id === selection.coverFileId || picked.has(f.id);
                return (
                  <button
                    key={f.id}
                    type="button"
                    data-testid="map-photo-tile"
                    aria-label={f.filename}
                    aria-pressed={selecting ? picked.has(f.id) : undefined}
                    onClick={() => grid.clickTile(f)}
                    className={clsx('relative aspect-square overflow-hidden rounded-md bg-surface-hover', tileRing(on, coverMode))}
                  >
                    {f.thumbUrl !== null && <PlaceThumbnail id={f.id} alt={f.filename} />}
                    {mediaKind(f) === 'video' && <VideoThumbMark />}
                    {picked.has(f.id) && (
                      <span className="absolute right-1 top-1 rounded-full bg-accent p-0.5 text-white">
                        <Check className="h-3 w-3" aria-hidden="true" />
                      </span>
                    )}
                    <span className="absolute inset-x-0 bottom-0 truncate bg-gray-500/60 px-1 text-[10px] text-white">{f.filename}</span>
                  </button>
                );
              })}
            </div>
          </section>
        ))}
        {hasMore && (
          <button
            type="button"
            disabled={loadingMore}
            onClick={loadMore}
            className="mt-3 w-full rounded-md border border-border py-1.5 text-sm hover:bg-surface-hover disabled:opacity-50"
          >
            {remaining > 0 ? t('loadMorePage', { remaining }) : t('loadMore')}
          </button>
        )}
      </div>
    </div>
  );
}
