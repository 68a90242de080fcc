// The notices over the grid and the grid itself, or what stands for it: the
// loading text, the empty text, or nothing under a read failure.
import { CheckCircle2, Search } from 'lucide-react';
import type { MutableRefObject, RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { TrashFailureNotice } from '../duplicates/removal';
import type { GridItem } from './gridItem';
import { GridTile, type TileActions } from './GridTile';
import { LoadMoreFooter } from './LoadMoreSentinel';
import type { BrowseFilterState } from './useBrowseFilters';
import type { LibraryStatus } from './useLibraryStatus';
import type { TileSelection } from './useTileSelection';
import { VirtualGrid, type GridHandle } from './VirtualGrid';

export interface LibraryGridProps {
  f: BrowseFilterState;
  status: LibraryStatus;
  selection: TileSelection;
  items: GridItem[];
  query: string;
  showingResults: boolean;
  loading: boolean;
  refreshing: boolean;
  readFailure: string | null;
  moreAvailable: boolean;
  loadMore: () => void;
  /** The last request for more failed; `retryMore` asks again. */
  moreError: string | null;
  retryMore: () => void;
  scrollRef: RefObject<HTMLDivElement>;
  gridRef: MutableRefObject<GridHandle | null>;
  tileActions: TileActions;
}

export function LibraryGrid({ f, status, selection, items, query, showingResults, loading, refreshing, readFailure, moreAvailable, loadMore, moreError, retryMore, scrollRef, gridRef, tileActions }: LibraryGridProps) {
  const { t } = useTranslation('library');
  const { indexingCount, captioning, libraryTotal } = status;
  const queryEmpty = query.trim() === '';
  return (
    <>
      <div className="space-y-1 px-4 empty:hidden">
        <TrashFailureNotice />
        {indexingCount > 0 && (
          <p role="status" className="mt-2 rounded-md bg-status-yellow/15 px-3 py-1.5 text-sm text-warning-text" data-testid="indexing-notice">
            {t('indexing.warning', { count: indexingCount })}
          </p>
        )}
        {captioning && captioning.running && captioning.total > 0 && (
          <p role="status" className="mt-2 rounded-md bg-accent-subtle px-3 py-1.5 text-sm text-accent" data-testid="captioning-notice">
            {t('captioning.banner', { count: Math.max(0, captioning.total - captioning.done) })}
          </p>
        )}
        {refreshing && items.length > 0 && <p className="mt-2 animate-pulse text-xs text-text-tertiary">{t('filter.updating')}</p>}
        {readFailure !== null && !loading && (
          <p role="alert" className="mt-2 rounded-md bg-status-red/10 px-3 py-1.5 text-sm text-status-red" data-testid="library-read-error">
            {readFailure}
          </p>
        )}
      </div>

      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto" data-testid="library-scroll">
        {items.length === 0 ? (
          readFailure !== null && !loading ? null : loading ? (
            <p className="p-8 text-center text-sm text-text-tertiary" data-testid="library-loading">
              {!showingResults && f.mediaFilter === 'any' && f.deviceFilter === 'all' && libraryTotal !== null && libraryTotal > 0
                ? t('grid.loadingCount', { count: libraryTotal })
                : t('grid.loading')}
            </p>
          ) : (
            <div className="flex flex-col items-center gap-3 p-12 text-text-tertiary" data-testid="library-empty">
              {f.needsAttention && queryEmpty ? <CheckCircle2 className="h-12 w-12" aria-hidden="true" /> : <Search className="h-12 w-12" aria-hidden="true" />}
              <p>
                {!queryEmpty
                  ? t('grid.empty.noResults', { query: query.trim() })
                  : f.needsAttention
                    ? t('filter.needsAttentionEmpty')
                    : f.screenshotFilter === 'screenshot'
                      ? t('filter.screenshotsEmpty')
                      : t('grid.empty.noMedia')}
              </p>
            </div>
          )
        ) : (
          <VirtualGrid
            items={items}
            keyOf={(i) => i.id}
            scrollRef={scrollRef}
            handleRef={gridRef}
            renderTile={(item, index) => <GridTile item={item} index={index} selected={selection.selectedSet.has(item.id)} selectionMode={selection.active} actions={tileActions} />}
            footer={
              moreAvailable ? <LoadMoreFooter rootRef={scrollRef} loading={loading} onVisible={loadMore} itemCount={items.length} error={moreError} onRetry={retryMore} /> : null
            }
          />
        )}
      </div>
    </>
  );
}
