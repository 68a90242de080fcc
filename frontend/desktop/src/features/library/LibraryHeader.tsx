// The library's header: the search field and counter, the phone filter, the
// media filters, the selection controls, the Tools menu and the timeline.
import clsx from 'clsx';
import { Search, X } from 'lucide-react';
import { useRef, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { focusOnLoss } from '../../components/focusAfterChange';
import { deviceLabel } from './libraryModel';
import type { MediaFilter } from './query';
import { Timeline, type TimelineBucket } from './Timeline';
import { ToolsMenu } from './ToolsMenu';
import type { BrowseFilterState } from './useBrowseFilters';
import type { useLibrarySearch } from './useLibrarySearch';
import type { LibraryStatus } from './useLibraryStatus';
import type { TileSelection } from './useTileSelection';
import { withDetail } from '../../i18n/punctuation';

export interface LibraryHeaderProps {
  f: BrowseFilterState;
  search: ReturnType<typeof useLibrarySearch>;
  status: LibraryStatus;
  selection: TileSelection;
  timeline: { buckets: TimelineBucket[]; loading: boolean };
  itemCount: number;
  counter: string;
  /** Said instead of the counter while a search or a fresh load runs. */
  busyText: string | null;
  onFindDuplicates: () => void;
}

export function LibraryHeader(p: LibraryHeaderProps) {
  const { f, search } = p;
  const { t } = useTranslation('library');
  const queryEmpty = search.query.trim() === '';
  const field = useRef<HTMLInputElement>(null);
  // Clear goes with the text it clears: the focus goes to the field, to type anew.
  const clear = () => {
    focusOnLoss(() => field.current);
    search.changeQuery('');
  };
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    search.submit();
  };
  return (
    <header className="space-y-2 border-b border-border-subtle px-4 pb-3 pt-4">
      <div className="flex flex-wrap items-center gap-3">
        <form role="search" onSubmit={onSubmit} className="flex min-w-[18rem] flex-1 items-center gap-2 rounded-lg border border-border bg-surface px-2.5 py-1.5">
          <Search className="h-4 w-4 text-text-tertiary" aria-hidden="true" />
          <input
            ref={field}
            type="search"
            data-testid="library-search-input"
            value={search.query}
            placeholder={t('search.placeholder')}
            enterKeyHint="search"
            onChange={(e) => search.changeQuery(e.target.value)}
            onCompositionStart={search.compositionStart}
            onCompositionEnd={(e) => search.compositionEnd(e.currentTarget.value)}
            // Our own clear button stands beside it: WebKit's is hidden.
            className="min-w-0 flex-1 rounded-sm bg-transparent text-sm text-text-primary outline-none placeholder:text-text-tertiary focus-visible:outline focus-visible:outline-2 focus-visible:outline-accent [&::-webkit-search-cancel-button]:hidden"
          />
          {search.query !== '' && (
            <button data-destructive={false} type="button" aria-label={t('search.clear')} onClick={clear} className="text-text-tertiary hover:text-text-primary">
              <X className="h-4 w-4" aria-hidden="true" />
            </button>
          )}
          <button type="submit" className="rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover">
            {t('search.button')}
          </button>
        </form>
        <span className="flex items-center gap-1.5 text-sm text-text-secondary" data-testid="library-counter" aria-live="polite">
          {p.busyText ? (
            <>
              <span className="h-2 w-2 animate-pulse rounded-full bg-accent" aria-hidden="true" />
              {p.busyText}
            </>
          ) : (
            p.counter
          )}
        </span>
        {f.devices.length > 0 && (
          <select
            data-testid="library-device-filter"
            aria-label={t('activity:syncHistory.deviceFilter')}
            value={f.deviceFilter}
            onChange={(e) => f.setDeviceFilter(e.target.value)}
            className="rounded-md border border-border bg-surface px-2 py-1 text-sm text-text-primary"
          >
            <option value="all">{t('filter.allDevices')}</option>
            {f.devices.map((d) => {
              const name = d.forgottenAt ? t('filter.archivedDevice', { name: deviceLabel(d) }) : deviceLabel(d);
              return (
                <option key={d.id} value={d.id}>
                  {d.totalUploads > 0 ? withDetail(name, d.totalUploads) : name}
                </option>
              );
            })}
            <option value="null">{t('filter.thisComputer')}</option>
          </select>
        )}
      </div>
      {search.captionOnlyOffered && (
        <label className="flex items-center gap-2 text-xs text-text-secondary">
          <input type="checkbox" checked={search.captionOnly} onChange={(e) => search.setCaptionOnly(e.target.checked)} data-testid="caption-only-search" />
          {t('search.captionOnly')}
        </label>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <FilterPills {...p} queryEmpty={queryEmpty} />
        <div className="ml-auto flex items-center gap-2">
          <SelectionControls selection={p.selection} itemCount={p.itemCount} />
          <ToolsMenu onFindDuplicates={p.onFindDuplicates} />
        </div>
      </div>
      {queryEmpty && (
        <Timeline mode={f.timelineMode} selection={f.date} buckets={p.timeline.buckets} loading={p.timeline.loading} onMode={f.chooseMode} onBucket={f.chooseBucket} />
      )}
    </header>
  );
}

const pill = (active: boolean) => clsx('rounded-full px-3 py-1 text-sm transition-colors', active ? 'bg-accent text-white' : 'text-text-secondary hover:bg-surface-raised');

function FilterPills({ f, status, queryEmpty }: LibraryHeaderProps & { queryEmpty: boolean }) {
  const { t } = useTranslation('library');
  const { mediaFilter, screenshotFilter, needsAttention } = f;
  const mediaButtons: { value: MediaFilter; label: string }[] = [
    { value: 'any', label: t('filter.all') },
    { value: 'image', label: t('filter.photos') },
    { value: 'video', label: t('filter.videos') },
    { value: 'audio', label: t('filter.audio') },
  ];
  const visibleMediaButtons = mediaButtons.filter((b) => b.value !== 'audio' || status.audioCount !== 0 || mediaFilter === 'audio');
  return (
    <div className="flex flex-wrap items-center gap-1" data-testid="library-filters">
      {visibleMediaButtons.map((b) => (
        <button
          key={b.value}
          type="button"
          data-testid={`filter-${b.value}`}
          aria-pressed={screenshotFilter === 'all' && mediaFilter === b.value}
          onClick={() => f.chooseMedia(b.value)}
          className={pill(screenshotFilter === 'all' && mediaFilter === b.value)}
        >
          {b.label}
        </button>
      ))}
      {queryEmpty && (
        <button
          type="button"
          data-testid="filter-screenshots"
          title={t('filter.screenshotsTooltip')}
          aria-pressed={screenshotFilter === 'screenshot'}
          onClick={f.chooseScreenshots}
          className={pill(screenshotFilter === 'screenshot')}
        >
          {t('filter.screenshots')}
        </button>
      )}
      {(needsAttention || (status.needsAttentionCount ?? 0) > 0) && (
        <button
          type="button"
          data-testid="filter-needs-attention"
          title={t('filter.needsAttentionTooltip')}
          aria-pressed={needsAttention}
          onClick={() => f.setNeedsAttention((v) => !v)}
          className={pill(needsAttention)}
        >
          {t('filter.needsAttention')}
        </button>
      )}
    </div>
  );
}

function SelectionControls({ selection, itemCount }: { selection: TileSelection; itemCount: number }) {
  const { t } = useTranslation('library');
  const button = 'rounded-md border border-border px-2 py-1 text-sm text-text-secondary hover:bg-surface-raised';
  if (!selection.active) {
    return (
      <button type="button" data-testid="select-mode" disabled={itemCount === 0} onClick={selection.start} className="rounded-md border border-border px-2.5 py-1 text-sm text-text-secondary hover:bg-surface-raised disabled:opacity-40">
        {t('select.action')}
      </button>
    );
  }
  return (
    <>
      <span className="text-sm text-text-secondary" data-testid="selection-count">
        {t('select.count', { count: selection.selected.length })}
      </span>
      <button type="button" data-testid="select-all" aria-label={t('select.allVisible')} title={t('select.allVisible')} disabled={itemCount === 0} onClick={selection.selectAll} className={clsx(button, 'disabled:opacity-40')}>
        {t('select.allVisibleShort')}
      </button>
      {selection.selected.length > 0 && (
        <button data-destructive={false} type="button" data-testid="select-clear" aria-label={t('select.clearSelection')} onClick={selection.clear} className={button}>
          {t('select.clearSelectionShort')}
        </button>
      )}
      <button type="button" data-testid="select-cancel" aria-label={t('select.cancel')} onClick={selection.cancel} className={button}>
        {t('select.cancelShort')}
      </button>
    </>
  );
}
