// The browse filters: media kind, phone, screenshots, needs attention and the
// timeline's mode and date; the media kind and phone are remembered.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useDevicesStore } from '../../stores/devicesStore';
import { bucketChoice, dateForMode, dateWithinBuckets, knownDevice } from './libraryModel';
import { dateRange, readBrowsePrefs, writeBrowsePrefs, type BrowseFilters, type MediaFilter, type ScreenshotFilter, type TimelineMode, type TimelineSelection } from './query';
import type { TimelineBucket } from './Timeline';

export function useBrowseFilters() {
  const devices = useDevicesStore((s) => s.devices);
  const [prefs] = useState(readBrowsePrefs);
  const [mediaFilter, setMediaFilter] = useState<MediaFilter>(prefs.mediaFilter);
  const devicesLoaded = useDevicesStore((s) => s.loaded);
  // A stored phone that is no longer listed (merged away) would show only its files under "All devices".
  const [deviceFilter, setDeviceFilter] = useState(() => knownDevice(prefs.deviceFilter, useDevicesStore.getState()));
  useEffect(() => {
    setDeviceFilter((current) => knownDevice(current, { loaded: devicesLoaded, devices }));
  }, [devicesLoaded, devices]);
  const [screenshotFilter, setScreenshotFilter] = useState<ScreenshotFilter>('all');
  const [needsAttention, setNeedsAttention] = useState(false);
  const [timelineMode, setTimelineMode] = useState<TimelineMode>('all');
  const [year, setYear] = useState<number | null>(null);
  const [month, setMonth] = useState<number | null>(null);
  const [day, setDay] = useState<number | null>(null);

  const filters: BrowseFilters = useMemo(
    () => ({ mediaFilter, deviceFilter, screenshotFilter, needsAttention, year, month, day }),
    [mediaFilter, deviceFilter, screenshotFilter, needsAttention, year, month, day],
  );
  const filtersRef = useRef(filters);
  filtersRef.current = filters;
  const browseKey = JSON.stringify([mediaFilter, deviceFilter, screenshotFilter, needsAttention, dateRange(filters)]);

  useEffect(() => {
    writeBrowsePrefs({ mediaFilter, deviceFilter });
  }, [mediaFilter, deviceFilter]);

  const setDate = (date: TimelineSelection) => {
    setYear(date.year);
    setMonth(date.month);
    setDay(date.day);
  };
  const date = { year, month, day };

  return {
    devices,
    filters,
    filtersRef,
    browseKey,
    mediaFilter,
    deviceFilter,
    setDeviceFilter,
    screenshotFilter,
    needsAttention,
    setNeedsAttention,
    timelineMode,
    date,
    turnScreenshotsOff: useCallback(() => setScreenshotFilter('all'), []),
    chooseMedia: (value: MediaFilter) => {
      setMediaFilter(value);
      setScreenshotFilter('all');
    },
    chooseScreenshots: () => {
      setMediaFilter('any');
      setScreenshotFilter('screenshot');
    },
    chooseMode: (mode: TimelineMode) => {
      setTimelineMode(mode);
      setDate(dateForMode(mode, date));
    },
    chooseBucket: (b: TimelineBucket) => {
      const choice = bucketChoice(b);
      setDate(choice.date);
      setTimelineMode(choice.mode);
    },
    /** The buckets of the current mode came in: a date part none of them holds is let go. */
    keepWithinBuckets: (list: readonly TimelineBucket[]) => setDate(dateWithinBuckets(timelineMode, date, list)),
  };
}

export type BrowseFilterState = ReturnType<typeof useBrowseFilters>;
