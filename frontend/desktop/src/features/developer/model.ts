// The developer tab's reading of the server's maintenance answers.
import { isPlainObject, toIngestionStatus, type IngestionStatus } from '../../api/records';

export const STATUS_POLL_MS = 5_000;
export const MIGRATION_SAMPLE_LIMIT = 8;

const count = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);
const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

/** Why a reset must wait, as a text key, or null when it may run. */
export function resetBlocker(s: IngestionStatus | null): string | null {
  if (!s) return null;
  if (s.indexing_paused) return 'debug.reset.disabledSyncActive';
  if (s.queued + s.thumbnailing + s.thumbnailed + s.processing > 0) return 'debug.reset.disabledProcessingActive';
  return null;
}

/** The status after a `sync:stats` event. */
export function applySyncStats(prev: IngestionStatus | null, raw: unknown): IngestionStatus {
  const o = isPlainObject(raw) ? raw : {};
  return toIngestionStatus({
    queued: count(o.pending) ?? 0,
    thumbnailing: count(o.thumbnailing) ?? 0,
    thumbnailed: count(o.thumbnailed) ?? 0,
    processing: count(o.processing) ?? 0,
    done: count(o.done) ?? prev?.done ?? 0,
    errors: count(o.error) ?? prev?.errors ?? 0,
    enriched: prev?.enriched ?? 0,
    stale_count: prev?.stale_count ?? 0,
    indexing_paused: o.indexing_paused === true,
    thumbnail_paused: prev?.thumbnail_paused ?? false,
  });
}

export interface MigrationItem {
  id: string | number;
  from: string;
  to: string;
}

export interface MigrationPlan {
  count: number;
  mediaRoot: string;
  unattributedAssignedCount: number;
  unattributedTargetDevice: { displayName: string; folderKey: string } | null;
  backupPath: string | null;
  sampleItems: MigrationItem[];
}

/** A plan or a result; throws on an answer that is not an object, like a failed request. */
export function toMigrationPlan(raw: unknown): MigrationPlan {
  if (!isPlainObject(raw)) throw new Error('The server gave no migration plan.');
  const device = isPlainObject(raw.unattributedTargetDevice) ? raw.unattributedTargetDevice : null;
  const items = Array.isArray(raw.sampleItems) ? raw.sampleItems : [];
  return {
    count: count(raw.count) ?? 0,
    mediaRoot: text(raw.mediaRoot) ?? '',
    unattributedAssignedCount: count(raw.unattributedAssignedCount) ?? 0,
    unattributedTargetDevice:
      device && typeof device.displayName === 'string' && typeof device.folderKey === 'string'
        ? { displayName: device.displayName, folderKey: device.folderKey }
        : null,
    backupPath: text(raw.backupPath) ?? null,
    sampleItems: items
      .filter((i): i is Record<string, unknown> => isPlainObject(i) && typeof i.from === 'string' && typeof i.to === 'string')
      .map((i) => ({ id: typeof i.id === 'number' || typeof i.id === 'string' ? i.id : '', from: i.from as string, to: i.to as string })),
  };
}

export interface IntegrityResult {
  total: number;
  ok: number;
  stale_name: number;
  missing: number;
  no_thumbnail: number;
}

export function toIntegrityResult(raw: unknown): IntegrityResult {
  const o = isPlainObject(raw) ? raw : {};
  return {
    total: count(o.total) ?? 0,
    ok: count(o.ok) ?? 0,
    stale_name: count(o.stale_name) ?? 0,
    missing: count(o.missing) ?? 0,
    no_thumbnail: count(o.no_thumbnail) ?? 0,
  };
}

export function hasIntegrityIssues(r: IntegrityResult): boolean {
  return r.stale_name > 0 || r.missing > 0 || r.no_thumbnail > 0;
}

/** `deleted` is a list whose length is shown; `kept` a number. */
export function toCleanupResult(raw: unknown): { deleted: number; kept: number } {
  const o = isPlainObject(raw) ? raw : {};
  return { deleted: Array.isArray(o.deleted) ? o.deleted.length : 0, kept: count(o.kept) ?? 0 };
}

// ---- Reset and history clean-up ------------------------------------------------------------

export type ResetStep = 'idle' | 'confirming' | 'confirming2' | 'running' | 'done' | 'error';

/** Where a press of the reset button leads: two confirmations, then the run; null while it runs. */
export function nextResetStep(step: ResetStep): ResetStep | null {
  if (step === 'confirming') return 'confirming2';
  if (step === 'confirming2') return 'running';
  if (step === 'running') return null;
  return 'confirming';
}

export interface ResetAnswer {
  /** The server's reason when removing the files failed ('' when it gave none); null when they went. */
  diskCleanupError: string | null;
  computerSyncPaused: boolean;
}

export function toResetAnswer(raw: unknown): ResetAnswer {
  const o = isPlainObject(raw) ? raw : {};
  return {
    diskCleanupError: o.diskCleanupFailed === true ? (text(o.diskCleanupError) ?? '') : null,
    computerSyncPaused: o.computerSyncPaused === true,
  };
}

export function toDeletedSessions(raw: unknown): number {
  return isPlainObject(raw) && typeof raw.deletedSessions === 'number' && Number.isFinite(raw.deletedSessions) ? raw.deletedSessions : 0;
}
