import { readServerPort } from '../../api/client';
import { moveToServerPort } from '../../api/events';
import { serverAnswersAt } from '../../api/probe';
import { pause } from '../../api/pause';
import { isPlainObject, toIngestionStatus } from '../../api/records';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson, type RequestOptions } from '../../api/request';
import { withTimeLimit } from '../../api/timeLimit';

export interface WatchedFolder {
  id: string | number;
  type: string;
  label: string;
  path: string;
  enabled: boolean;
  health: string;
  last_error: string | undefined;
}

const MAX_TEXT = 4096;

function folderId(v: unknown): string | number | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && v !== '' && v.length <= 256) return v;
  return null;
}

const HEALTH = ['available', 'unreachable', 'degraded'];

/** Absent means available; a state we have no words for shows as degraded. */
function folderHealth(v: unknown): string {
  if (v === undefined || v === null || v === '') return 'available';
  return typeof v === 'string' && HEALTH.includes(v) ? v : 'degraded';
}

/** One folder as the server lists it; null when it has no usable id or path. */
export function toWatchedFolder(raw: unknown): WatchedFolder | null {
  if (!isPlainObject(raw)) return null;
  const id = folderId(raw.id);
  const path = typeof raw.path === 'string' ? raw.path.slice(0, MAX_TEXT) : '';
  if (id === null || path === '') return null;
  const label = typeof raw.label === 'string' && raw.label.trim() !== '' ? raw.label.slice(0, MAX_TEXT) : lastSegment(path);
  return {
    id,
    type: typeof raw.type === 'string' ? raw.type : 'custom',
    label,
    path,
    enabled: raw.enabled !== false,
    health: folderHealth(raw.health),
    last_error: typeof raw.last_error === 'string' && raw.last_error !== '' ? raw.last_error.slice(0, MAX_TEXT) : undefined,
  };
}

export function toWatchedFolders(raw: unknown): WatchedFolder[] {
  if (!Array.isArray(raw)) return [];
  const seen = new Set<string>();
  const out: WatchedFolder[] = [];
  for (const item of raw) {
    const f = toWatchedFolder(item);
    if (!f || seen.has(String(f.id))) continue;
    seen.add(String(f.id));
    out.push(f);
  }
  return out;
}

/** Types with a badge text of their own; others look like "custom". */
export const KNOWN_FOLDER_TYPES = ['primary', 'tovrin_backup', 'custom'] as const;

export function badgeType(type: string): string {
  return (KNOWN_FOLDER_TYPES as readonly string[]).includes(type) ? type : 'custom';
}

const SEPARATORS = /[\\/]+/;

function withoutTrailingSeparators(path: string): string {
  return path.replace(/[\\/]+$/, '');
}

/** The last segment of a path, "/" and "\" both separating. */
export function lastSegment(path: string): string {
  const trimmed = withoutTrailingSeparators(path);
  const parts = trimmed.split(SEPARATORS);
  return parts[parts.length - 1] || trimmed || path;
}

/** The path without its last segment; a one-segment path stays whole. */
export function parentFolder(path: string): string {
  const trimmed = withoutTrailingSeparators(path);
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (at < 0) return path;
  if (at === 0) return trimmed.slice(0, 1);
  return trimmed.slice(0, at);
}

export function folderPath(id: string | number): string {
  return `/api/sources/${encodeURIComponent(String(id))}`;
}

const textOrNull = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const gbOrNull = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

type Signal = Pick<RequestOptions, 'signal'>;

export async function fetchMediaRoot(options: Signal = {}): Promise<string | null> {
  const a = await requestJson<unknown>('/api/settings/media-root', options);
  return isPlainObject(a) ? textOrNull(a.mediaRoot) : null;
}

export async function fetchDefaultMediaRoot(options: Signal = {}): Promise<string | null> {
  const a = await requestJson<unknown>('/api/settings/default-media-root', options);
  return isPlainObject(a) ? textOrNull(a.defaultMediaRoot) : null;
}

/** Free space in GB on the drive of `path`, or of the current sync folder. */
export async function fetchFreeGB(path?: string, options: Signal = {}): Promise<number | null> {
  const query = path === undefined ? '' : `?path=${encodeURIComponent(path)}`;
  const a = await requestJson<unknown>(`/api/settings/disk-space${query}`, options);
  return isPlainObject(a) ? gbOrNull(a.freeGB) : null;
}

export async function fetchSyncedCount(): Promise<number> {
  return toIngestionStatus(await requestJson('/api/ingestion/status')).done;
}

export async function fetchDetected(): Promise<string[]> {
  // The server looks through the disks before it answers.
  const a = await requestJson<unknown>('/api/sources/detect-tovrin', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
  const list = isPlainObject(a) && Array.isArray(a.detected) ? a.detected : [];
  return [...new Set(list.filter((p): p is string => typeof p === 'string' && p !== '' && p.length <= MAX_TEXT))];
}

/** The changed or new folder of an answer; throws when the answer has none. */
export function sourceOf(answer: unknown): WatchedFolder {
  const f = isPlainObject(answer) ? toWatchedFolder(answer.source) : null;
  if (!f) throw new Error('The server answered without the folder.');
  return f;
}

export function formatGB(gb: number): string {
  return String(Math.round(gb * 10) / 10);
}

export const RESTART_WAITS = 20;
export const RESTART_WAIT_MS = 500;
/** Each round's port question and probe give up after this, so the 20 rounds stay bounded. */
export const RESTART_PROBE_MS = 500;

/**
 * Waits for the restarted server: up to 20 rounds, 500 ms apart, each asking
 * the shell for the port again (the server may come back on another one) and
 * probing it without the client's headers. Once one answers 2xx, the client
 * and the event stream are pointed at its port and the answer is true.
 */
export async function waitForServer(): Promise<boolean> {
  // The rounds' sleeps make the bound (10 s); slow answers do not stretch it.
  const deadline = Date.now() + RESTART_WAITS * RESTART_WAIT_MS;
  for (let i = 0; i < RESTART_WAITS && Date.now() < deadline; i++) {
    await pause(RESTART_WAIT_MS);
    try {
      const port = await withTimeLimit(RESTART_PROBE_MS, () => readServerPort());
      if (await serverAnswersAt(port, RESTART_PROBE_MS)) {
        moveToServerPort(port);
        return true;
      }
    } catch {
      // the shell did not name the port in time: not up yet
    }
  }
  return false;
}
