// The sync history page's filters, requests and the detail of one phone
// session. Pure; the page holds the state.
import { isPlainObject } from '../../api/records';
import { eventTime, reasonCodeKey, toSessionRecord, type SessionRecord } from './sessionSummary';

export const HISTORY_LIMIT = 100;

export type KindFilter = 'all' | 'phone' | 'computer';
export type StatusFilter = 'all' | 'in_progress' | 'failed' | 'interrupted' | 'completed_with_failures' | 'completed';
export type RangeFilter = 'today' | '7d' | '30d';

export interface HistoryFilters {
  kind: KindFilter;
  /** "all" or a phone's id. */
  deviceId: string;
  status: StatusFilter;
  range: RangeFilter;
}

export const DEFAULT_FILTERS: HistoryFilters = { kind: 'all', deviceId: 'all', status: 'all', range: '7d' };

export const KIND_OPTIONS: readonly { value: KindFilter; key: string }[] = [
  { value: 'all', key: 'syncHistory.allKinds' },
  { value: 'phone', key: 'syncHistory.phones' },
  { value: 'computer', key: 'syncHistory.computers' },
];

export const STATUS_OPTIONS: readonly { value: StatusFilter; key: string }[] = [
  { value: 'all', key: 'syncHistory.allStatuses' },
  { value: 'in_progress', key: 'syncHistory.inProgress' },
  { value: 'failed', key: 'syncHistory.failed' },
  { value: 'interrupted', key: 'syncHistory.interrupted' },
  { value: 'completed_with_failures', key: 'syncHistory.completedWithFailures' },
  { value: 'completed', key: 'syncHistory.completed' },
];

export const RANGE_OPTIONS: readonly { value: RangeFilter; key: string }[] = [
  { value: 'today', key: 'syncHistory.today' },
  { value: '7d', key: 'syncHistory.last7Days' },
  { value: '30d', key: 'syncHistory.last30Days' },
];

const oneOf = <T extends string>(options: readonly { value: T }[], v: string): T | null =>
  options.find((o) => o.value === v)?.value ?? null;

/**
 * The filters after one select changed. A value that is not one of the
 * select's own keeps the old one. Choosing computers drops the phone filter:
 * computer events belong to no phone.
 */
export function changeFilter(filters: HistoryFilters, field: keyof HistoryFilters, value: string): HistoryFilters {
  switch (field) {
    case 'kind': {
      const kind = oneOf(KIND_OPTIONS, value);
      if (!kind) return filters;
      return { ...filters, kind, deviceId: kind === 'computer' ? 'all' : filters.deviceId };
    }
    case 'deviceId':
      if (filters.kind === 'computer') return filters;
      return { ...filters, deviceId: value === '' ? 'all' : value };
    case 'status': {
      const status = oneOf(STATUS_OPTIONS, value);
      return status ? { ...filters, status } : filters;
    }
    case 'range': {
      const range = oneOf(RANGE_OPTIONS, value);
      return range ? { ...filters, range } : filters;
    }
  }
}

/** The list request; kind and phone are filtered by the server. */
export function historyListPath(filters: Pick<HistoryFilters, 'kind' | 'deviceId'>): string {
  let path = `/api/sync/history?limit=${HISTORY_LIMIT}`;
  if (filters.kind !== 'all') path += `&kind=${encodeURIComponent(filters.kind)}`;
  if (filters.deviceId !== 'all' && filters.kind !== 'computer') path += `&deviceId=${encodeURIComponent(filters.deviceId)}`;
  return path;
}

export const historyDetailPath = (id: string) => `/api/sync/history/${encodeURIComponent(id)}`;
export const historyExportPath = (id: string) => `/api/sync/history/${encodeURIComponent(id)}/export`;

/** Unix seconds where the range begins: local midnight for today. */
export function rangeStart(range: RangeFilter, now: Date): number {
  if (range === 'today') {
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
    return Math.floor(midnight.getTime() / 1000);
  }
  const days = range === '7d' ? 7 : 30;
  return Math.floor(now.getTime() / 1000) - days * 86_400;
}

/** The page's own filters: status by exact state, time by the event time. */
export function visibleSessions(
  sessions: readonly SessionRecord[],
  filters: Pick<HistoryFilters, 'status' | 'range'>,
  now: Date,
): SessionRecord[] {
  const start = rangeStart(filters.range, now);
  return sessions.filter((s) => {
    if (filters.status !== 'all' && s.state !== filters.status) return false;
    const at = eventTime(s);
    // A session without a time cannot be placed in a range.
    return at !== null && at >= start;
  });
}

// ---- detail -------------------------------------------------------------------------------

export interface SyncItem {
  id: string;
  filename: string;
  state: string;
  resolved: boolean;
  reasonCode: string | null;
  safeErrorMessage: string | null;
}

export interface SyncSessionDetail {
  session: SessionRecord;
  items: SyncItem[];
}

// Item texts come from the phone and the server: bounded, one line.
const MAX_FILENAME = 255;
const MAX_MESSAGE = 500;
const line = (v: unknown, max: number): string | null => {
  if (typeof v !== 'string') return null;
  const flat = v.replace(/[\u0000-\u001F\u007F]+/g, ' ').trim();
  if (flat === '') return null;
  const chars = Array.from(flat);
  return chars.length > max ? `${chars.slice(0, max - 1).join('')}…` : flat;
};
const code = (v: unknown): string | null => line(v, 64);

export function toSyncItem(raw: unknown, index: number): SyncItem {
  const o = isPlainObject(raw) ? raw : {};
  const id = typeof o.id === 'number' || (typeof o.id === 'string' && o.id !== '') ? String(o.id) : `item-${index}`;
  return {
    id,
    filename: line(o.filename, MAX_FILENAME) ?? '',
    state: typeof o.state === 'string' ? o.state : '',
    resolved: o.resolvedAt !== undefined && o.resolvedAt !== null,
    reasonCode: code(o.reasonCode),
    safeErrorMessage: line(o.safeErrorMessage, MAX_MESSAGE),
  };
}

/** A detail answer; throws when it names no session, since there is nothing to show. */
export function toSessionDetail(body: unknown): SyncSessionDetail {
  if (!isPlainObject(body) || !isPlainObject(body.session)) throw new Error('history detail holds no session');
  const items = Array.isArray(body.items) ? body.items.map(toSyncItem) : [];
  // Keys must be unique for the lists; a repeated id gets its position appended.
  const seen = new Set<string>();
  for (const [i, item] of items.entries()) {
    if (seen.has(item.id)) item.id = `${item.id}#${i}`;
    seen.add(item.id);
  }
  return { session: toSessionRecord(body.session), items };
}

/** Failed items that were not resolved later. */
export const failedItems = (items: readonly SyncItem[]) => items.filter((i) => i.state === 'failed' && !i.resolved);
export const skippedItems = (items: readonly SyncItem[]) => items.filter((i) => i.state === 'skipped');

/** Catalogue key of one item's reason. */
export function itemReasonKey(item: Pick<SyncItem, 'reasonCode'>): string {
  return reasonCodeKey(item.reasonCode);
}

/** The export as shown: any JSON value, two-space indented. */
export function exportText(value: unknown): string {
  return JSON.stringify(value, null, 2) ?? 'null';
}

/** A 404 on a detail or its export: the history was reset meanwhile. */
export function isHistoryGone(error: unknown): boolean {
  const message = error instanceof Error ? error.message : String(error);
  return message.startsWith('API error 404:');
}
