// Browse preferences and the query values the filters turn into.

export type MediaFilter = 'any' | 'image' | 'video' | 'audio';
export type ScreenshotFilter = 'all' | 'screenshot';
export type TimelineMode = 'all' | 'years' | 'months' | 'days';

export const BROWSE_PREFS_KEY = 'tovrin.libraryBrowsePrefs.v1';
export const MEDIA_FILTERS: readonly MediaFilter[] = ['any', 'image', 'video', 'audio'];
export const PAGE_SIZE = 50;

export interface BrowsePrefs {
  deviceFilter: string;
  mediaFilter: MediaFilter;
}

export const DEFAULT_BROWSE_PREFS: BrowsePrefs = { deviceFilter: 'all', mediaFilter: 'any' };

function isMediaFilter(v: unknown): v is MediaFilter {
  return typeof v === 'string' && (MEDIA_FILTERS as readonly string[]).includes(v);
}

function storedObject(): Record<string, unknown> | null {
  try {
    const raw = localStorage.getItem(BROWSE_PREFS_KEY);
    if (raw === null) return null;
    const v: unknown = JSON.parse(raw);
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function readBrowsePrefs(): BrowsePrefs {
  const o = storedObject();
  if (!o) return { ...DEFAULT_BROWSE_PREFS };
  return {
    deviceFilter: typeof o.deviceFilter === 'string' ? o.deviceFilter : 'all',
    mediaFilter: isMediaFilter(o.mediaFilter) ? o.mediaFilter : 'any',
  };
}

export function writeBrowsePrefs(patch: Partial<BrowsePrefs>): void {
  try {
    localStorage.setItem(BROWSE_PREFS_KEY, JSON.stringify({ ...(storedObject() ?? {}), ...patch }));
  } catch {
    // storage full or blocked: the choice lasts for this visit only
  }
}

export interface TimelineSelection {
  year: number | null;
  month: number | null;
  day: number | null;
}

export interface BrowseFilters extends TimelineSelection {
  mediaFilter: MediaFilter;
  deviceFilter: string;
  screenshotFilter: ScreenshotFilter;
  needsAttention: boolean;
}

const pad = (n: number) => String(n).padStart(2, '0');

export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

export function dateRange(sel: TimelineSelection): { dateFrom: string; dateTo: string } | null {
  const { year, month, day } = sel;
  if (year === null) return null;
  if (month === null) return { dateFrom: `${year}-01-01`, dateTo: `${year}-12-31` };
  if (day === null) return { dateFrom: `${year}-${pad(month)}-01`, dateTo: `${year}-${pad(month)}-${pad(daysInMonth(year, month))}` };
  const d = `${year}-${pad(month)}-${pad(day)}`;
  return { dateFrom: d, dateTo: d };
}

/** The filter values that the list and the timeline both send. */
export function filterParams(f: Omit<BrowseFilters, keyof TimelineSelection>): [string, string][] {
  const out: [string, string][] = [];
  if (f.mediaFilter !== 'any') out.push(['mediaType', f.mediaFilter]);
  if (f.deviceFilter !== 'all') out.push(['deviceId', f.deviceFilter]);
  if (f.screenshotFilter === 'screenshot') out.push(['sourceKind', 'screenshot']);
  else if (f.mediaFilter === 'image' || f.mediaFilter === 'video') out.push(['sourceKind', 'not_screenshot']);
  out.push(['needsAttention', f.needsAttention ? 'true' : 'false']);
  return out;
}

export function listQuery(f: BrowseFilters, offset: number, limit = PAGE_SIZE): string {
  const p = new URLSearchParams([['limit', String(limit)], ['offset', String(offset)], ...filterParams(f)]);
  const range = dateRange(f);
  if (range) {
    p.set('dateMode', 'timeline');
    p.set('dateFrom', range.dateFrom);
    p.set('dateTo', range.dateTo);
  }
  return `/api/files?${p.toString()}`;
}

export function timelineQuery(f: BrowseFilters, mode: TimelineMode): string | null {
  if (mode === 'all') return null;
  if (mode === 'months' && f.year === null) return null;
  if (mode === 'days' && (f.year === null || f.month === null)) return null;
  const granularity = mode === 'years' ? 'year' : mode === 'months' ? 'month' : 'day';
  const p = new URLSearchParams([['granularity', granularity]]);
  if (mode !== 'years' && f.year !== null) p.set('year', String(f.year));
  if (mode === 'days' && f.month !== null) p.set('month', String(f.month));
  for (const [k, v] of filterParams(f)) p.set(k, v);
  return `/api/files/timeline?${p.toString()}`;
}
