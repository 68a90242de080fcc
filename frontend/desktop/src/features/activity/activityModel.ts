// The dashboard's figures: rollups of the ingestion status, the live merge of
// queue counters, poll pacing, the AI processing rows and the device order.
import { isPlainObject, type Device, type IngestionStatus } from '../../api/records';
import { isLive, type SyncState, type SyncStates } from '../../stores/syncStateStore';

export const FAST_POLL_MS = 3_000;
export const SLOW_POLL_MS = 30_000;

// ---- Figures that outlast the page --------------------------------------------

let lastIngestion: IngestionStatus | null = null;
let lastUploadedCount: number | null = null;

export const activitySlots = {
  ingestion: () => lastIngestion,
  uploadedCount: () => lastUploadedCount,
  setIngestion(v: IngestionStatus | null) {
    lastIngestion = v;
  },
  setUploadedCount(v: number | null) {
    lastUploadedCount = v;
  },
  clear() {
    lastIngestion = null;
    lastUploadedCount = null;
  },
};

// ---- Ingestion ---------------------------------------------------------------

export interface IngestionRollup {
  queueWork: number;
  thumbnailBacklog: number;
  thumbnailPending: number;
  indexingPending: number;
  indexingDone: number;
}

export function ingestionRollup(s: IngestionStatus): IngestionRollup {
  const backlog = s.queued + s.thumbnailing;
  return {
    queueWork: s.queued + s.thumbnailing + s.thumbnailed + s.processing,
    thumbnailBacklog: backlog,
    thumbnailPending: backlog,
    indexingPending: s.thumbnailed + s.processing,
    indexingDone: s.done + s.errors,
  };
}

const count = (v: unknown): number | undefined =>
  typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : undefined;

/** A `sync:stats` event folded into the known status; null stays null. */
export function mergeSyncStats(current: IngestionStatus | null, payload: unknown): IngestionStatus | null {
  if (current === null) return null;
  const p = isPlainObject(payload) ? payload : {};
  return {
    ...current,
    queued: count(p.pending) ?? current.queued,
    thumbnailing: count(p.thumbnailing) ?? current.thumbnailing,
    thumbnailed: count(p.thumbnailed) ?? current.thumbnailed,
    processing: count(p.processing) ?? current.processing,
    done: count(p.done) ?? current.done,
    errors: count(p.error) ?? current.errors,
    indexing_paused: p.indexing_paused === true,
    thumbnail_paused: p.thumbnail_paused === true,
  };
}


export function ingestionShowsWork(s: IngestionStatus | null): boolean {
  if (!s) return false;
  return s.indexing_paused || s.queued > 0 || s.thumbnailing > 0 || s.thumbnailed > 0 || s.processing > 0;
}

export interface ScanProgress {
  scanStarted: boolean;
  drainComplete: boolean;
  scanComplete: boolean;
  discovered: number;
  processed: number;
}

export function toScanProgress(v: unknown): ScanProgress | null {
  if (!isPlainObject(v)) return null;
  return {
    scanStarted: v.scanStarted === true,
    drainComplete: v.drainComplete === true,
    scanComplete: v.scanComplete === true,
    discovered: count(v.discovered) ?? 0,
    processed: count(v.processed) ?? 0,
  };
}

export function scanRunning(scan: ScanProgress | null): boolean {
  return scan !== null && scan.scanStarted && !scan.drainComplete;
}

export function anyUnpausedTransfer(states: SyncStates): boolean {
  return Object.values(states).some((s) => !s.paused);
}

export function ingestionPollMs(s: IngestionStatus | null): number {
  return ingestionShowsWork(s) ? FAST_POLL_MS : SLOW_POLL_MS;
}

export function countPollMs(scan: ScanProgress | null, states: SyncStates): number {
  return scanRunning(scan) || anyUnpausedTransfer(states) ? FAST_POLL_MS : SLOW_POLL_MS;
}

// ---- AI processing rows ----------------------------------------------------------

export interface RebuildProgress {
  status: string;
  done: number;
  total: number;
}

export function toRebuildProgress(v: unknown): RebuildProgress | null {
  if (!isPlainObject(v)) return null;
  return { status: typeof v.status === 'string' ? v.status : '', done: count(v.done) ?? 0, total: count(v.total) ?? 0 };
}

export interface Captioning {
  running: boolean;
  paused: boolean;
  done: number;
  total: number;
}

export const NO_CAPTIONING: Captioning = { running: false, paused: false, done: 0, total: 0 };

/** A `caption:progress` payload: captioning runs; a junk count reads 0. */
export function toCaptionProgress(payload: unknown): Captioning {
  const p = isPlainObject(payload) ? payload : {};
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);
  return { running: true, paused: p.status === 'paused', done: n(p.done), total: n(p.total) };
}

/** The uploaded-count answer's count, or null when it holds none. */
export function toUploadedCount(body: unknown): number | null {
  return isPlainObject(body) && typeof body.count === 'number' && Number.isFinite(body.count) && body.count >= 0 ? body.count : null;
}

export type AiRow =
  | { kind: 'scan'; mode: 'percent'; percent: number; processed: number; discovered: number }
  | { kind: 'scan'; mode: 'count'; processed: number; discovered: number }
  | { kind: 'scan'; mode: 'preparing' }
  | { kind: 'loadingModel' }
  | { kind: 'captions'; paused: boolean; done: number; total: number }
  | { kind: 'thumbnailRebuild'; done: number; total: number; percent: number }
  | { kind: 'thumbnails'; paused: boolean; count: number }
  | { kind: 'indexing'; paused: boolean; waiting: boolean; count: number; indexedSoFar: number }
  | { kind: 'errors'; count: number }
  | { kind: 'allComplete' };

/** processed / discovered in percent, cut (not rounded) to one decimal. */
export function scanPercent(processed: number, discovered: number): number {
  if (processed >= discovered) return 100;
  return Math.floor((processed / discovered) * 1000) / 10;
}

export interface AiInputs {
  ingestion: IngestionStatus;
  scan: ScanProgress | null;
  modelLoading: boolean;
  captioning: Captioning;
  rebuild: RebuildProgress | null;
}

export function aiRows({ ingestion, scan, modelLoading, captioning, rebuild }: AiInputs): AiRow[] {
  const r = ingestionRollup(ingestion);
  const rows: AiRow[] = [];
  if (scan && scanRunning(scan)) {
    if (scan.discovered > 0) {
      rows.push(
        scan.scanComplete
          ? { kind: 'scan', mode: 'percent', percent: scanPercent(scan.processed, scan.discovered), processed: scan.processed, discovered: scan.discovered }
          : { kind: 'scan', mode: 'count', processed: scan.processed, discovered: scan.discovered },
      );
    } else {
      rows.push({ kind: 'scan', mode: 'preparing' });
    }
  }
  if (modelLoading) rows.push({ kind: 'loadingModel' });
  if (captioning.running && captioning.total > 0) {
    rows.push({ kind: 'captions', paused: captioning.paused, done: captioning.done, total: captioning.total });
  }
  if (rebuild && rebuild.status === 'running' && rebuild.total > 0) {
    const percent = Math.min(100, Math.max(1, Math.round((rebuild.done / rebuild.total) * 100)));
    rows.push({ kind: 'thumbnailRebuild', done: rebuild.done, total: rebuild.total, percent });
  }
  if (r.thumbnailBacklog > 0) {
    rows.push({ kind: 'thumbnails', paused: ingestion.thumbnail_paused === true, count: r.thumbnailPending });
  }
  if (r.indexingPending > 0) {
    const paused = ingestion.indexing_paused;
    rows.push({
      kind: 'indexing',
      paused,
      waiting: paused && r.thumbnailBacklog > 0,
      count: r.indexingPending,
      indexedSoFar: r.indexingDone,
    });
  }
  if (ingestion.errors > 0) rows.push({ kind: 'errors', count: ingestion.errors });
  if (rows.length === 0) rows.push({ kind: 'allComplete' });
  return rows;
}

// ---- Phones -------------------------------------------------------------------------

/** Phones not forgotten, newest contact first; ties and unknown times keep store order. */
export function orderDevices(devices: readonly Device[]): Device[] {
  const withTime = devices
    .filter((d) => !d.forgottenAt)
    .map((d, i) => ({ d, i, t: d.lastSeen ? Date.parse(d.lastSeen) : NaN }));
  return withTime
    .sort((a, b) => {
      const at = Number.isFinite(a.t);
      const bt = Number.isFinite(b.t);
      if (at && bt && a.t !== b.t) return b.t - a.t;
      if (at !== bt) return at ? -1 : 1;
      return a.i - b.i;
    })
    .map((x) => x.d);
}

export function liveStateOf(device: Pick<Device, 'id' | 'deviceName'>, states: SyncStates, now: number): SyncState | null {
  const entry = states[device.id] ?? states[device.deviceName];
  return isLive(entry, now) ? entry : null;
}

export function deviceShownName(d: Pick<Device, 'displayName' | 'deviceAlias' | 'deviceName'>): string {
  return d.displayName || d.deviceAlias || d.deviceName;
}

/** Width of a byte bar in percent: at least 1.5 once anything arrived, at most 100. */
export function byteBarPercent(received: number, total: number): number {
  if (!(total > 0) || !(received > 0)) return 0;
  return Math.min(100, Math.max(1.5, (received / total) * 100));
}

/** The file ordinal padded to as many characters as the total has digits. */
export function paddedOrdinal(received: number, total: number): string {
  return String(received).padStart(String(total).length, ' ');
}
