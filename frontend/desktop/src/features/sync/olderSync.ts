// Answers read by the older sync page: the library count and the approved phones.
import { capDeviceName, isPlainObject } from '../../api/records';

export const STATUS_POLL_MS = 8_000;
export const COUNT_POLL_MS = 10_000;
export const APPROVED_POLL_MS = 10_000;

export interface ApprovedPhone {
  id: string;
  name: string;
  /** Milliseconds since the epoch, or null when the answer holds no readable time. */
  approvedAt: number | null;
}

/** `count` of the uploaded-count answer; throws when there is no usable count. */
export function toUploadedCount(body: unknown): number {
  const n = isPlainObject(body) ? body.count : undefined;
  if (typeof n !== 'number' || !Number.isInteger(n) || n < 0) throw new Error('uploaded-count answer holds no count');
  return n;
}

/** `devices` of the approved-phones answer; throws when it holds no list. */
export function toApprovedPhones(body: unknown): ApprovedPhone[] {
  if (!isPlainObject(body) || !Array.isArray(body.devices)) throw new Error('approved answer holds no device list');
  const out: ApprovedPhone[] = [];
  const seen = new Set<string>();
  for (const raw of body.devices) {
    if (!isPlainObject(raw)) continue;
    const id = typeof raw.id === 'number' ? String(raw.id) : typeof raw.id === 'string' ? raw.id : '';
    if (id === '' || seen.has(id)) continue;
    seen.add(id);
    const text = (v: unknown) => (typeof v === 'string' ? capDeviceName(v) : '');
    const at = typeof raw.approvedAt === 'string' ? Date.parse(raw.approvedAt) : NaN;
    out.push({ id, name: text(raw.displayName) || text(raw.deviceName), approvedAt: Number.isFinite(at) ? at : null });
  }
  return out;
}

/** Local time of an approval as two-digit hour and minute. */
export function approvedTimeText(ms: number | null, locale: string): string {
  if (ms === null) return '';
  return new Date(ms).toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
}
