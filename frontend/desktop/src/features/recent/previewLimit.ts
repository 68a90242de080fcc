// How much of a media file a viewer may hold in memory: about 6 % of the
// computer's memory, between 500 MiB and 4 GiB. Asked once per start.
import { requestJson } from '../../api/request';
import { isPlainObject } from '../../api/records';

const MIB = 1024 * 1024;
export const MIN_PREVIEW_MIB = 500;
export const MAX_PREVIEW_MIB = 4096;
export const DEFAULT_PREVIEW_LIMIT = MIN_PREVIEW_MIB * MIB;

/** Bytes allowed for a computer with `totalMemoryGB`; the floor when unknown. */
export function previewLimitFor(totalMemoryGB: unknown): number {
  if (typeof totalMemoryGB !== 'number' || !Number.isFinite(totalMemoryGB) || totalMemoryGB <= 0) return DEFAULT_PREVIEW_LIMIT;
  const mib = Math.round(totalMemoryGB * 1024 * 0.06);
  return Math.min(MAX_PREVIEW_MIB, Math.max(MIN_PREVIEW_MIB, mib)) * MIB;
}

let known: number | null = null;
let asking: Promise<number> | null = null;

/** The limit as known now: the floor until the answer arrives. */
export function currentPreviewLimit(): number {
  return known ?? DEFAULT_PREVIEW_LIMIT;
}

/** Asks the server once; a failed request gives the floor for the rest of this start. */
export function loadPreviewLimit(): Promise<number> {
  if (known !== null) return Promise.resolve(known);
  if (!asking) {
    asking = requestJson('/api/system/capabilities').then(
      (body) => (known = previewLimitFor(isPlainObject(body) ? body.totalMemoryGB : undefined)),
      () => (known = DEFAULT_PREVIEW_LIMIT),
    );
  }
  return asking;
}

export class TooLargeError extends Error {
  readonly size: number | null;
  /** The limit that refused it. */
  readonly limit: number;
  constructor(size: number | null, limit: number) {
    super('file is larger than the preview limit');
    this.name = 'TooLargeError';
    this.size = size;
    this.limit = limit;
  }
}

/**
 * The body of `res` as a blob, refusing anything over the limit: by its
 * declared length before reading, and by counting while reading when the
 * length is missing or wrong. A limit given as a function is read anew at
 * each step, so a limit raised meanwhile applies at once.
 */
export async function readBlobWithinLimit(res: Response, limitOf: number | (() => number), abort?: () => void): Promise<Blob> {
  const limit = () => (typeof limitOf === 'number' ? limitOf : limitOf());
  const declared = Number(res.headers.get('Content-Length'));
  if (Number.isFinite(declared) && declared > limit()) {
    abort?.();
    throw new TooLargeError(declared, limit());
  }
  const type = res.headers.get('Content-Type') ?? '';
  if (!res.body) {
    const blob = await res.blob();
    if (blob.size > limit()) throw new TooLargeError(blob.size, limit());
    return blob;
  }
  const reader = res.body.getReader();
  const chunks: BlobPart[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > limit()) {
      const refusedUnder = limit();
      await reader.cancel().catch(() => {});
      abort?.();
      throw new TooLargeError(Number.isFinite(declared) && declared > 0 ? declared : null, refusedUnder);
    }
    chunks.push(value);
  }
  return new Blob(chunks, { type });
}

export function resetPreviewLimitForTests(): void {
  known = null;
  asking = null;
}
