// The AI caption job as the card follows it: the server's status plus its events.
import { isPlainObject, type CaptioningStatus } from '../../api/records';

export const CAPTION_POLL_MS = 5_000;

export interface WorkingPhoto {
  fileId: number;
  fileName: string;
}

export interface CaptionedPhoto extends WorkingPhoto {
  caption: string;
}

const count = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

/** Whole percent of the job, kept within 0 to 100 whatever the counts say. */
export function captionPercent(done: number, total: number): number {
  const percent = Math.round((done / total) * 100);
  if (!(total > 0) || !Number.isFinite(percent)) return 0;
  return Math.min(100, Math.max(0, percent));
}

export function isCardShown(job: CaptioningStatus | null): job is CaptioningStatus {
  return job !== null && (job.running || job.total > 0);
}

/** `caption:progress`: the counts, and the job runs; a payload without both counts changes nothing. */
export function onProgress(job: CaptioningStatus | null, raw: unknown): CaptioningStatus | null {
  const o = isPlainObject(raw) ? raw : {};
  const done = count(o.done);
  const total = count(o.total);
  if (done === null || total === null) return job;
  if (job === null) return { running: true, paused: false, done, total, captioned: 0 };
  return { ...job, done, total, running: true };
}

/** `caption:complete`: only for a known job; the job stops with the final counts. */
export function onComplete(job: CaptioningStatus | null, raw: unknown): CaptioningStatus | null {
  if (job === null) return null;
  const o = isPlainObject(raw) ? raw : {};
  return {
    ...job,
    running: false,
    done: count(o.done) ?? job.done,
    total: count(o.total) ?? job.total,
    captioned: count(o.captioned) ?? 0,
  };
}

export function toWorkingPhoto(raw: unknown): WorkingPhoto | null {
  if (!isPlainObject(raw)) return null;
  const fileId = count(raw.fileId);
  if (fileId === null || !Number.isInteger(fileId)) return null;
  return { fileId, fileName: typeof raw.fileName === 'string' ? raw.fileName : '' };
}

export function toCaptionedPhoto(raw: unknown): CaptionedPhoto | null {
  const photo = toWorkingPhoto(raw);
  if (photo === null || !isPlainObject(raw)) return null;
  return { ...photo, caption: typeof raw.caption === 'string' ? raw.caption : '' };
}
