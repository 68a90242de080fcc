// How a sync session is labelled and how its figures are written. Pure; the
// dashboard, the history page and the devices page share it.
import { isPlainObject } from '../../api/records';
import i18n from '../../i18n';
import { withDetail } from '../../i18n/punctuation';

export interface SessionAttempt {
  attemptNumber: number;
  startedAt: number | null;
  finishedAt: number | null;
  uploadedBytes: number | null;
  durationSeconds: number | null;
  averageThroughputBytesPerSecond: number | null;
}

/** A `SyncSession` with the fields the summaries read. */
export interface SessionRecord {
  id: string;
  kind: string;
  state: string;
  sourceDeviceName: string;
  startedAt: number | null;
  eventAt: number | null;
  uploadedCount: number;
  skippedCount: number;
  failedCount: number;
  pendingCount: number;
  uploadedBytes: number;
  durationSeconds: number | null;
  averageThroughputBytesPerSecond: number | null;
  transferSpeedBytesPerSecond: number | null;
  attempts: SessionAttempt[];
  interruptionCauseCode: string | null;
  terminalReasonCode: string | null;
  direction: string | null;
  peerDisplayName: string | null;
  peerDeviceId: string | null;
  bytesCount: number;
  filesCount: number;
}

const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const count = (v: unknown): number => {
  const n = finite(v);
  return n !== null && n > 0 ? n : 0;
};
const textOrNull = (v: unknown): string | null => (typeof v === 'string' && v.length > 0 ? v : null);
// Names come from the network: text only, and never a wall of it.
const MAX_NAME = 128;
const name = (v: unknown): string => (typeof v === 'string' ? Array.from(v).slice(0, MAX_NAME).join('') : '');

function toAttempt(raw: unknown): SessionAttempt {
  const o = isPlainObject(raw) ? raw : {};
  return {
    attemptNumber: count(o.attemptNumber),
    startedAt: finite(o.startedAt),
    finishedAt: finite(o.finishedAt),
    uploadedBytes: finite(o.uploadedBytes),
    durationSeconds: finite(o.durationSeconds),
    averageThroughputBytesPerSecond: finite(o.averageThroughputBytesPerSecond),
  };
}

/** Reads one history entry; anything missing or mistyped takes its default. */
export function toSessionRecord(raw: unknown): SessionRecord {
  const o = isPlainObject(raw) ? raw : {};
  const id = typeof o.id === 'number' || typeof o.id === 'string' ? String(o.id) : '';
  return {
    id,
    kind: typeof o.kind === 'string' ? o.kind : '',
    state: typeof o.state === 'string' ? o.state : '',
    sourceDeviceName: name(o.sourceDeviceName),
    startedAt: finite(o.startedAt),
    eventAt: finite(o.eventAt),
    uploadedCount: count(o.uploadedCount),
    skippedCount: count(o.skippedCount),
    failedCount: count(o.failedCount),
    pendingCount: count(o.pendingCount),
    uploadedBytes: count(o.uploadedBytes),
    durationSeconds: finite(o.durationSeconds),
    averageThroughputBytesPerSecond: finite(o.averageThroughputBytesPerSecond),
    transferSpeedBytesPerSecond: finite(o.transferSpeedBytesPerSecond),
    attempts: Array.isArray(o.attempts) ? o.attempts.map(toAttempt) : [],
    interruptionCauseCode: textOrNull(o.interruptionCauseCode),
    terminalReasonCode: textOrNull(o.terminalReasonCode),
    direction: textOrNull(o.direction),
    peerDisplayName: o.peerDisplayName === undefined ? null : textOrNull(name(o.peerDisplayName)),
    peerDeviceId: o.peerDeviceId === undefined ? null : textOrNull(name(o.peerDeviceId)),
    bytesCount: count(o.bytesCount),
    filesCount: count(o.filesCount),
  };
}

/** `sessions` of a history answer; a non-list counts as empty. */
export function toSessionList(body: unknown): SessionRecord[] {
  if (!isPlainObject(body) || !Array.isArray(body.sessions)) return [];
  return body.sessions.filter(isPlainObject).map(toSessionRecord);
}

export type SessionKind = 'computer' | 'phone';

export function sessionKind(s: Pick<SessionRecord, 'kind'>): SessionKind {
  return s.kind === 'computer' ? 'computer' : 'phone';
}

export function sessionAttempts(s: Pick<SessionRecord, 'attempts'>): SessionAttempt[] {
  return Array.isArray(s.attempts) ? s.attempts : [];
}

const RETRYABLE_STATES = new Set(['completed_with_failures', 'failed', 'interrupted']);

export function canRetry(s: Pick<SessionRecord, 'failedCount' | 'state'>): boolean {
  return s.failedCount > 0 && RETRYABLE_STATES.has(s.state);
}

const STATUS_KEYS: Record<string, string> = {
  completed: 'syncHistory.completed',
  caught_up: 'syncHistory.completed',
  completed_with_failures: 'syncHistory.completedWithFailures',
  in_progress: 'syncHistory.inProgress',
  paused: 'syncHistory.interrupted',
  resumed: 'syncHistory.completed',
  interrupted: 'syncHistory.interrupted',
  failed: 'syncHistory.failed',
  cancelled: 'syncHistory.cancelled',
};

export function statusLabelKey(state: string): string {
  return Object.prototype.hasOwnProperty.call(STATUS_KEYS, state) ? STATUS_KEYS[state]! : 'syncHistory.unknownStatus';
}

const INTERRUPTION_CAUSES = new Set([
  'desktop_restart',
  'replaced_by_new_batch',
  'mobile_background_silent',
  'mobile_silent',
  'unknown',
]);

const REASON_CODES = new Set([
  'already_uploaded',
  'cancelled_by_user',
  'desktop_removed_tombstone',
  'duplicate_content',
  'interrupted',
  'network_error',
  'permission_denied',
  'server_error',
  'source_unavailable',
  'unknown_error',
  'unsupported_media',
]);

/** A reason code the catalogue has no text for (shown as "Unknown error" with the code kept beside it), or null. */
export function unlistedReasonCode(code: string | null | undefined): string | null {
  return code && !REASON_CODES.has(code) ? code : null;
}

/** Key of a session's or an item's reason code: "No issue" without one, "Unknown error" for one the catalogue lacks. */
export function reasonCodeKey(code: string | null | undefined): string {
  if (!code) return 'syncHistory.reason.none';
  return `syncHistory.reason.${unlistedReasonCode(code) ? 'unknown_error' : code}`;
}

export interface ReasonLabel {
  key: string;
  /** The server's code when the catalogue has no text for it, kept for the details. */
  unlistedCode: string | null;
}

/** The reason shown beside the status, or null. */
export function reasonLabel(
  s: Pick<SessionRecord, 'state' | 'interruptionCauseCode' | 'terminalReasonCode'>,
): ReasonLabel | null {
  if (s.state === 'completed') return null;
  if (s.state === 'interrupted' && s.interruptionCauseCode) {
    const cause = INTERRUPTION_CAUSES.has(s.interruptionCauseCode) ? s.interruptionCauseCode : 'unknown';
    return { key: `syncHistory.interruptionCause.${cause}`, unlistedCode: null };
  }
  if (s.terminalReasonCode) {
    return { key: reasonCodeKey(s.terminalReasonCode), unlistedCode: unlistedReasonCode(s.terminalReasonCode) };
  }
  return null;
}

/** Key of the reason shown beside the status, or null. */
export function reasonLabelKey(
  s: Pick<SessionRecord, 'state' | 'interruptionCauseCode' | 'terminalReasonCode'>,
): string | null {
  return reasonLabel(s)?.key ?? null;
}

/** A reason's text as the details show it: an unlisted code stays visible for support. */
export function reasonDetailText(text: string, unlistedCode: string | null): string {
  return unlistedCode ? withDetail(text, unlistedCode) : text;
}

const DIRECTION_KEYS: Record<string, string> = {
  sent: 'syncHistory.computer.sent',
  received: 'syncHistory.computer.received',
  role_change: 'syncHistory.computer.roleChange',
  recovery: 'syncHistory.computer.recovery',
};

export function directionLabelKey(direction: string | null | undefined): string {
  return direction && Object.prototype.hasOwnProperty.call(DIRECTION_KEYS, direction)
    ? DIRECTION_KEYS[direction]!
    : 'syncHistory.computer.status';
}

/** The other computer's name for the direction text. */
export function peerName(s: Pick<SessionRecord, 'peerDisplayName' | 'peerDeviceId'>): string {
  return s.peerDisplayName || s.peerDeviceId || '';
}

/** Unix seconds of the time shown for the session. */
export function eventTime(s: Pick<SessionRecord, 'kind' | 'eventAt' | 'startedAt'>): number | null {
  if (sessionKind(s) === 'computer' && s.eventAt !== null && s.eventAt !== undefined) return s.eventAt;
  return s.startedAt;
}

export function localTimeText(unixSeconds: number | null, locale: string): string {
  if (unixSeconds === null || !Number.isFinite(unixSeconds)) return '—';
  return new Date(unixSeconds * 1000).toLocaleString(locale);
}

/** 1000-based size text (history figures; live transfers use formatBytes). */
export function decimalSize(bytes: number): string {
  const n = Number.isFinite(bytes) ? bytes : 0;
  if (n < 1000) return `${n} B`;
  if (n < 1_000_000) return `${Math.round(n / 1000)} KB`;
  if (n < 1_000_000_000) return `${(n / 1_000_000).toFixed(1)} MB`;
  return `${(n / 1_000_000_000).toFixed(1)} GB`;
}

export function durationText(seconds: number): string {
  const t = Number.isFinite(seconds) ? Math.max(0, Math.trunc(seconds)) : 0;
  const hours = Math.floor(t / 3600);
  const minutes = Math.floor((t % 3600) / 60);
  const secs = t % 60;
  if (hours > 0) return i18n.t('activity:duration.hoursMinutes', { hours, minutes });
  if (minutes > 0) return i18n.t('activity:duration.minutesSeconds', { minutes, seconds: secs });
  return i18n.t('activity:duration.seconds', { seconds: secs });
}
