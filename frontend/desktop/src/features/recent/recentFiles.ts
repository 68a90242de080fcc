// Files that arrived lately, as the dashboard lists them.
import { requestJson } from '../../api/request';
import { isPlainObject, stripBidiControls, type Device } from '../../api/records';

export const RECENT_LIMIT = 8;
const DAY = 86_400;
const MAX_NAME = 128;

export interface RecentFile {
  id: number;
  filename: string;
  mimeType: string | null;
  thumbAvailable: boolean;
  syncSessionId: string | null;
  displayName: string | null;
  deviceName: string | null;
  sourceDeviceId: string | null;
  syncAt: string | null;
  uploadedAt: string | null;
}

export type RecentWindow = '24h' | '7d' | 'empty';

const cap = (v: unknown): string | null =>
  typeof v === 'string' && v.length > 0 ? Array.from(v.replace(/[\u0000-\u001F\u007F]/g, ' ')).slice(0, MAX_NAME).join('') : null;

const peerName = (v: unknown) => cap(typeof v === 'string' ? stripBidiControls(v) : v);

/** One entry of `files`; null when it has no usable id. */
export function toRecentFile(raw: unknown): RecentFile | null {
  if (!isPlainObject(raw)) return null;
  const id = raw.id;
  if (typeof id !== 'number' || !Number.isSafeInteger(id) || id < 0) return null;
  const session = raw.syncSessionId;
  return {
    id,
    filename: cap(raw.filename) ?? '',
    mimeType: typeof raw.mimeType === 'string' && raw.mimeType.length <= 255 ? raw.mimeType : null,
    thumbAvailable: raw.thumbAvailable === true,
    syncSessionId: typeof session === 'number' && Number.isFinite(session) ? String(session) : cap(session),
    displayName: peerName(raw.displayName),
    deviceName: peerName(raw.deviceName),
    sourceDeviceId: cap(raw.sourceDeviceId),
    syncAt: cap(raw.syncAt),
    uploadedAt: cap(raw.uploadedAt),
  };
}

export function toRecentFiles(body: unknown): RecentFile[] {
  if (!isPlainObject(body) || !Array.isArray(body.files)) throw new Error('recent answer holds no file list');
  return body.files.map(toRecentFile).filter((f): f is RecentFile => f !== null);
}

/** Last 24 hours, else last 7 days, else nothing. */
export async function fetchRecentFiles(
  nowMs: number = Date.now(),
  signal?: AbortSignal,
): Promise<{ files: RecentFile[]; window: RecentWindow }> {
  const now = Math.floor(nowMs / 1000);
  const day = toRecentFiles(await requestJson(`/api/sync/recent?limit=${RECENT_LIMIT}&since=${now - DAY}`, { signal }));
  if (day.length > 0) return { files: day, window: '24h' };
  const week = toRecentFiles(await requestJson(`/api/sync/recent?limit=${RECENT_LIMIT}&since=${now - 7 * DAY}`, { signal }));
  return week.length > 0 ? { files: week, window: '7d' } : { files: [], window: 'empty' };
}

type NamedDevice = Pick<Device, 'id' | 'deviceName' | 'deviceAlias' | 'displayName'>;
const shownName = (d: NamedDevice) => d.displayName || d.deviceAlias || d.deviceName;

export function deviceNameOfFile(file: RecentFile, devices: readonly NamedDevice[]): string | null {
  if (file.displayName) return file.displayName;
  if (file.sourceDeviceId) {
    const byId = devices.find((d) => d.id === file.sourceDeviceId);
    if (byId) return shownName(byId);
  }
  if (!file.deviceName) return null;
  const byName = devices.find((d) => d.deviceName === file.deviceName);
  return byName ? shownName(byName) : file.deviceName;
}

export function groupKey(file: RecentFile): string {
  if (file.syncSessionId) return `sync:${file.syncSessionId}`;
  return `local:${file.displayName ?? file.deviceName ?? ''}`;
}

export interface RecentGroup {
  key: string;
  files: RecentFile[];
}

/** Groups in the order of their first file; files keep the order received. */
export function groupRecentFiles(files: readonly RecentFile[]): RecentGroup[] {
  const groups = new Map<string, RecentGroup>();
  for (const f of files) {
    const key = groupKey(f);
    const g = groups.get(key);
    if (g) g.files.push(f);
    else groups.set(key, { key, files: [f] });
  }
  return [...groups.values()];
}

export type GroupHeading =
  | { key: 'recentFiles.syncedFrom'; device: string; time: string }
  | { key: 'recentFiles.fromDevices'; sources: string }
  | { key: 'recentFiles.recentlyAdded' };

export function groupHeading(first: RecentFile, devices: readonly NamedDevice[], locale: string): GroupHeading {
  const device = deviceNameOfFile(first, devices);
  if (first.syncSessionId && device) {
    return { key: 'recentFiles.syncedFrom', device, time: shortTime(first.syncAt ?? first.uploadedAt, locale) };
  }
  if (device) return { key: 'recentFiles.fromDevices', sources: device };
  return { key: 'recentFiles.recentlyAdded' };
}

function shortTime(text: string | null, locale: string): string {
  const t = text ? Date.parse(text) : NaN;
  if (!Number.isFinite(t)) return '';
  return new Date(t).toLocaleString(locale, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}
