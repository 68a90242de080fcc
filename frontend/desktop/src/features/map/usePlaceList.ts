// The side list of places: its rows, the chosen grouping and which row is open.
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Place } from '../../api/records';
import type { MapCluster } from './model';
import { groupPlaces, placeRows, readPlaceSort, secondaryName, writePlaceSort, type PlaceRow, type PlaceSort } from './placeListModel';
import { rowPressed, type Selection } from './selectionModel';

export function usePlaceList(places: Place[], clusters: MapCluster[], selection: Selection | null, language: string) {
  const { t } = useTranslation('map');
  const [sort, setSort] = useState<PlaceSort>(readPlaceSort);
  const [sortOpen, setSortOpen] = useState(false);
  const listRef = useRef<HTMLDivElement>(null);

  const rows = useMemo(() => placeRows(places, clusters), [places, clusters]);
  const groups = useMemo(() => groupPlaces(rows, sort, language, t('sort.noCity')), [rows, sort, language, t]);
  const secondary = (row: Pick<PlaceRow, 'name' | 'localName'>) => secondaryName(row, language);

  const chooseSort = (s: PlaceSort) => {
    setSort(s);
    setSortOpen(false);
    listRef.current?.scrollTo?.({ top: 0 });
    writePlaceSort(s);
  };

  return { sort, sortOpen, setSortOpen, listRef, rows, groups, secondary, chooseSort, rowPressed: (row: PlaceRow) => rowPressed(row, selection) };
}

export type PlaceListState = ReturnType<typeof usePlaceList>;
