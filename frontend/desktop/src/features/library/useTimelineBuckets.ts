// The timeline's buckets for the current mode and filters; a late answer is dropped.
import { useEffect, useState } from 'react';
import { requestJson } from '../../api/request';
import { timelineQuery } from './query';
import { toBuckets, type TimelineBucket } from './Timeline';
import type { BrowseFilterState } from './useBrowseFilters';

export function useTimelineBuckets(f: BrowseFilterState, queryEmpty: boolean) {
  const [buckets, setBuckets] = useState<TimelineBucket[]>([]);
  const [loading, setLoading] = useState(false);
  const { timelineMode, date, mediaFilter, deviceFilter, screenshotFilter, needsAttention } = f;
  // Bucket lists depend on the mode, the year and month above them and the filters.
  const year = timelineMode === 'years' ? null : date.year;
  const month = timelineMode === 'days' ? date.month : null;

  useEffect(() => {
    const path = queryEmpty ? timelineQuery(f.filtersRef.current, timelineMode) : null;
    if (!path) {
      setBuckets([]);
      setLoading(false);
      return;
    }
    let current = true;
    setLoading(true);
    requestJson(path).then(
      (body) => {
        if (!current) return;
        const list = toBuckets(body);
        setBuckets(list);
        f.keepWithinBuckets(list);
      },
      (e: unknown) => {
        if (!current) return;
        console.warn('[LibraryPage] timeline fetch failed:', e);
        setBuckets([]);
      },
    ).finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `f` is new on every render; the filters it holds are listed by name
  }, [timelineMode, year, month, mediaFilter, deviceFilter, screenshotFilter, needsAttention, queryEmpty]);

  return { buckets, loading };
}
