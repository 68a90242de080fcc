// The library page's derivations that hold no state: the device filter's fallback,
// the timeline's date choice as the mode or the buckets change, and the counter.
import type { Device } from '../../api/records';
import type { MediaFilter, ScreenshotFilter, TimelineMode, TimelineSelection } from './query';
import type { TimelineBucket } from './Timeline';

export const numberOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** The device filter, or "all" when the phone list is known and that phone is not on it. */
export function knownDevice(filter: string, store: { loaded: boolean; devices: readonly Device[] }): string {
  if (filter === 'all' || filter === 'null' || !store.loaded) return filter;
  return store.devices.some((d) => d.id === filter) ? filter : 'all';
}

export function deviceLabel(d: Device): string {
  return d.displayName || d.deviceAlias || d.deviceName;
}

/** A coarser mode forgets the finer parts of the chosen date. */
export function dateForMode(mode: TimelineMode, date: TimelineSelection): TimelineSelection {
  if (mode === 'all') return { year: null, month: null, day: null };
  if (mode === 'years') return { ...date, month: null, day: null };
  if (mode === 'months') return { ...date, day: null };
  return date;
}

/** A bucket chosen on the timeline: its date, shown at its own granularity. */
export function bucketChoice(b: TimelineBucket): { date: TimelineSelection; mode: TimelineMode } {
  return {
    date: { year: b.year, month: b.month ?? null, day: b.day ?? null },
    mode: b.day !== undefined ? 'days' : b.month !== undefined ? 'months' : 'years',
  };
}

/** The chosen date once the mode's buckets are in: a part no bucket holds is let go. */
export function dateWithinBuckets(mode: TimelineMode, date: TimelineSelection, list: readonly TimelineBucket[]): TimelineSelection {
  if (mode === 'years' && date.year !== null && !list.some((b) => b.year === date.year)) return { year: null, month: null, day: null };
  if (mode === 'months' && date.month !== null && !list.some((b) => b.month === date.month)) return { ...date, month: null, day: null };
  if (mode === 'days' && date.day !== null && !list.some((b) => b.day === date.day)) return { ...date, day: null };
  return date;
}

export interface CounterInput {
  failed: boolean;
  empty: boolean;
  /** The number of search results, when they are shown. */
  results: number | null;
  screenshotFilter: ScreenshotFilter;
  mediaFilter: MediaFilter;
  total: number;
}

/** The counter's text key and count, or null when a failed read leaves nothing to count. */
export function counterText(c: CounterInput): { key: string; count: number } | null {
  if (c.failed && c.empty) return null;
  if (c.results !== null) return { key: 'count.results', count: c.results };
  if (c.screenshotFilter === 'screenshot') return { key: 'count.files', count: c.total };
  if (c.mediaFilter === 'image') return { key: 'count.photos', count: c.total };
  if (c.mediaFilter === 'video') return { key: 'count.videos', count: c.total };
  if (c.mediaFilter === 'audio') return { key: 'count.audioFiles', count: c.total };
  return { key: 'count.files', count: c.total };
}
