// The indexing tab's reading of the server: counts, failed files, caption
// results, capabilities by tier, and the values kept between visits.
import { isPlainObject, toIngestionStatus, type IngestionStatus } from '../../api/records';
import type { Tier } from '../../components/tier';

export const REFRESH_MS = 10_000;
export const BUSY_REFRESH_MS = 3_000;
export const CAPTION_POLL_MS = 2_000;
export const EVENT_SETTLE_MS = 500;
export const MAX_ERROR_ENTRIES = 10;

export const INGESTION_KEY = 'tovrin:indexing:ingestion';
export const TOTAL_FILES_KEY = 'tovrin:indexing:totalFiles';
export const CAPABILITIES_COLLAPSED_KEY = 'tovrin.settings.indexing.capabilitiesCollapsed';

export const ZERO_STATUS: IngestionStatus = toIngestionStatus({});

const count = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

// ---- Values kept between visits -----------------------------------------------------------

function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeKey(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // a full or blocked storage only costs the next visit its head start
  }
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** A stored status only when it is an object; its fields are checked like a server answer. */
export function parseStoredStatus(text: string | null): IngestionStatus | null {
  const v = parseJson(text);
  return isPlainObject(v) ? toIngestionStatus(v) : null;
}

export function parseStoredCount(text: string | null): number | null {
  return count(parseJson(text));
}

/** true, false, or null for absent (the card then follows the caption job). */
export function parseCollapsed(text: string | null): boolean | null {
  if (text === null) return null;
  return text === 'true';
}

interface Kept {
  status: IngestionStatus | null;
  libraryCount: number | null;
}

let kept: Kept | null = null;

/** Filled from storage on first use, then kept for the page's life. */
export function keptValues(): Kept {
  kept ??= { status: parseStoredStatus(readKey(INGESTION_KEY)), libraryCount: parseStoredCount(readKey(TOTAL_FILES_KEY)) };
  return kept;
}

export function keepStatus(status: IngestionStatus): void {
  keptValues().status = status;
  writeKey(INGESTION_KEY, JSON.stringify(status));
}

export function keepLibraryCount(n: number): void {
  keptValues().libraryCount = n;
  writeKey(TOTAL_FILES_KEY, JSON.stringify(n));
}

export function readCollapsed(): boolean | null {
  return parseCollapsed(readKey(CAPABILITIES_COLLAPSED_KEY));
}

export function storeCollapsed(value: boolean | null): void {
  writeKey(CAPABILITIES_COLLAPSED_KEY, value === null ? null : String(value));
}

/** Test hook: as on a freshly loaded page. */
export function resetKeptValuesForTests(): void {
  kept = null;
}

// ---- Server answers ----------------------------------------------------------------------------

export interface Progress {
  total: number;
  percent: number;
  working: boolean;
  paused: boolean;
}

export function progressOf(s: IngestionStatus): Progress {
  const total = s.queued + s.thumbnailed + s.processing + s.done + s.errors;
  const percent = total > 0 ? Math.max(0, Math.min(100, Math.floor((s.done / total) * 100))) : 0;
  return {
    total,
    percent,
    working: s.processing > 0 || s.queued > 0 || s.thumbnailed > 0,
    paused: s.indexing_paused,
  };
}

export interface ErrorEntry {
  path: string;
  error_msg?: string;
}

/** The failed files of the queue answer; anything but a list of entries with a text path is dropped. */
export function toErrorEntries(raw: unknown): ErrorEntry[] {
  if (!Array.isArray(raw)) return [];
  const out: ErrorEntry[] = [];
  for (const e of raw) {
    if (!isPlainObject(e) || typeof e.path !== 'string') continue;
    out.push(typeof e.error_msg === 'string' ? { path: e.path, error_msg: e.error_msg } : { path: e.path });
    if (out.length === MAX_ERROR_ENTRIES) break;
  }
  return out;
}

/** The part after the last "/"; a path without one is shown whole. */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** `count` of the library answer; throws on anything else so the previous count stays. */
export function toLibraryCount(raw: unknown): number {
  const n = isPlainObject(raw) ? count(raw.count) : null;
  if (n === null) throw new Error('uploaded-count answer has no count');
  return n;
}

export interface AdvancedRead {
  enabled: boolean;
  loaded: boolean;
}

export function toAdvancedRead(raw: unknown): AdvancedRead {
  const o = isPlainObject(raw) ? raw : {};
  const settings = isPlainObject(o.settings) ? o.settings : {};
  return { enabled: settings.enabled === true, loaded: o.loaded === true };
}

export function toCaptionJob(raw: unknown): { running: boolean; paused: boolean } {
  const o = isPlainObject(raw) ? raw : {};
  return { running: o.running === true, paused: o.paused === true };
}

/** A text key with its values. */
export interface Message {
  key: string;
  values?: Record<string, string | number>;
}

/** What a finished caption job says. */
export function captionCompleteMessage(raw: unknown): Message {
  const o = isPlainObject(raw) ? raw : {};
  const total = count(o.total) ?? 0;
  if (total === 0) return { key: 'settings:captioning.complete.upToDate' };
  const done = count(o.done) ?? 0;
  const captioned = count(o.captioned) ?? done;
  const failed = done - captioned;
  if (failed > 0) return { key: 'settings:captioning.complete.failedRetry', values: { failed, count: failed } };
  return { key: 'settings:captioning.complete.message', values: { done, captioned } };
}

export function countField(raw: unknown, key: string): number {
  return isPlainObject(raw) ? (count(raw[key]) ?? 0) : 0;
}

// ---- Capabilities ---------------------------------------------------------------------------

export interface Capability {
  key: string;
  label: string;
  description: string;
  active: boolean;
  requires: string | null;
}

export function capabilitiesFor(tier: Tier): Capability[] {
  const aboveBasic = tier === 'standard' || tier === 'advanced';
  const advanced = tier === 'advanced';
  const standardNote = 'indexing.capabilities.requiresStandard';
  const advancedNote = 'indexing.capabilities.requiresAdvanced';
  return [
    { key: 'basic-indexing', label: 'indexing.capabilities.basic', description: 'indexing.capabilities.basic.desc', active: true, requires: null },
    { key: 'photo-search', label: 'common:tier.capability.photoSearch', description: 'indexing.capabilities.photoSearch.desc', active: aboveBasic, requires: standardNote },
    { key: 'people-recognition', label: 'common:tier.capability.people', description: 'indexing.capabilities.people.desc', active: aboveBasic, requires: standardNote },
    { key: 'ai-captions', label: 'common:tier.capability.aiCaptions', description: 'indexing.capabilities.aiCaptions.desc', active: advanced, requires: advancedNote },
    { key: 'ai-chat', label: 'common:tier.capability.aiChat', description: 'indexing.capabilities.aiChat.desc', active: advanced, requires: advancedNote },
  ];
}
