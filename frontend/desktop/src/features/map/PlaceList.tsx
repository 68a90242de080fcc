import clsx from 'clsx';
import { Check } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { formatDateRange, PLACE_SORTS, type PlaceRow } from './placeListModel';
import { PlaceBadge } from './PlaceThumbnail';
import { useMenuButton } from '../../components/useMenuButton';
import type { PlaceListState } from './usePlaceList';

interface PlaceListProps {
  list: PlaceListState;
  language: string;
  onOpen: (row: PlaceRow) => void;
}

/** The sort menu and the grouped rows of places. */
export function PlaceList({ list, language, onOpen }: PlaceListProps) {
  const { t } = useTranslation('map');
  const { sort, sortOpen, setSortOpen, chooseSort, listRef, groups, secondary, rowPressed } = list;
  const menu = useMenuButton(sortOpen, setSortOpen);
  return (
    <>
      <div {...menu.wrapperProps} className="relative">
        <button
          {...menu.buttonProps}
          aria-label={t('sort.label')}
          className="rounded-md border border-border px-2 py-1 text-xs text-text-secondary hover:bg-surface-hover"
        >
          {t('sort.current', { order: t(`sort.${sort}`) })}
        </button>
        {sortOpen && (
          <div {...menu.menuProps} aria-label={t('sort.label')} className="absolute left-0 top-full z-20 mt-1 w-52 rounded-md border border-border bg-surface py-1 shadow-lg">
            {PLACE_SORTS.map((s) => (
              <button
                key={s}
                type="button"
                role="menuitemcheckbox"
                aria-checked={s === sort}
                onClick={() => {
                  chooseSort(s);
                  menu.buttonRef.current?.focus();
                }}
                className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-surface-hover"
              >
                <Check className={clsx('h-4 w-4', s !== sort && 'invisible')} aria-hidden="true" />
                {t(`sort.${s}`)}
              </button>
            ))}
          </div>
        )}
      </div>
      <div ref={listRef} data-testid="place-list" className="-mx-2 min-h-0 flex-1 overflow-y-auto">
        {groups.map((g, gi) => (
          <section key={g.heading ?? `g${gi}`} className="mb-2">
            {g.heading !== null && <h2 className="px-2 pb-1 pt-2 text-xs font-semibold uppercase text-text-tertiary">{g.heading}</h2>}
            {g.rows.map((row) => {
              const second = row.localName !== null || row.placeId !== null || row.city !== null || row.region !== null || row.countryCode !== null ? secondary(row) : null;
              const range = row.placeId !== null ? formatDateRange(row.earliestTakenAt, row.latestTakenAt, language) : null;
              return (
                <button
                  key={row.key}
                  type="button"
                  data-place-row="true"
                  aria-pressed={rowPressed(row)}
                  onClick={() => onOpen(row)}
                  className={clsx('flex w-full items-center gap-3 rounded-md px-2 py-1.5 text-left hover:bg-surface-hover', rowPressed(row) && 'bg-surface-hover')}
                >
                  <PlaceBadge coverFileId={row.coverFileId} />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm text-text-primary">{row.title}</span>
                    {second && <span className="block truncate text-xs text-text-secondary">{second}</span>}
                    {range && <span className="block truncate text-xs text-text-tertiary">{range}</span>}
                  </span>
                  <span className="text-xs text-text-secondary">{row.count}</span>
                </button>
              );
            })}
          </section>
        ))}
      </div>
    </>
  );
}
