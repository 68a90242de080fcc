// The timeline's buckets for the current mode and filters; a late answer is dropped.
import { useEffect, useState } from 'react';
import { requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { timelineQuery } from './query';
import { toBuckets, type TimelineBucket } from './Timeline';
import type { BrowseFilterState } from './useBrowseFilters';

export function useTimelineBuckets(f: BrowseFilterState, queryEmpty: boolean) {
  const [buckets, setBuckets] = useState<TimelineBucket[]>([]);
  const [loading, setLoading] = useState(false);
  const { timelineMode, date, mediaFilter, deviceFilter, screenshotFilter, needsAttention } = f;
  const latest = useLatest('[LibraryPage] timeline fetch failed:');
  // Bucket lists depend on the mode, the year and month above them and the filters.
  const year = timelineMode === 'years' ? null : date.year;
  const month = timelineMode === 'days' ? date.month : null;

  useEffect(() => {
    const path = queryEmpty ? timelineQuery(f.filtersRef.current, timelineMode) : null;
    if (!path) {
      latest.cancel();
      setBuckets([]);
      setLoading(false);
      return;
    }
    setLoading(true);
    void latest.run((signal) => requestJson(path, { signal }), {
      ok: (body) => {
        const list = toBuckets(body);
        setBuckets(list);
        f.keepWithinBuckets(list);
        setLoading(false);
      },
      fail: () => {
        setBuckets([]);
        setLoading(false);
      },
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `f` is new on every render; the filters it holds are listed by name
  }, [timelineMode, year, month, mediaFilter, deviceFilter, screenshotFilter, needsAttention, queryEmpty, latest]);

  return { buckets, loading };
}
