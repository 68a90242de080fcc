// A media element's failure in plain words; the element gives only a code.
import type { TFunction } from 'i18next';
import { errorText, requestBody } from '../../../api/request';

/** Long enough for a slow server to say why, short enough not to hold the viewer. */
export const MEDIA_CHECK_TIME_LIMIT_MS = 10_000;

const CODE_KEYS: Record<number, string> = {
  1: 'lightbox.playback.aborted',
  2: 'lightbox.playback.network',
  3: 'lightbox.playback.decode',
  4: 'lightbox.playback.format',
};

/** What a `MediaError` code means to a person. */
export function playbackText(t: TFunction, code: number | undefined): string {
  return t(CODE_KEYS[code ?? 0] ?? 'lightbox.playback.unknown');
}

/**
 * Asks the server for the file once more: its refusal carries the reason the
 * media element could not give. Answers that reason's short text, or null when
 * the server hands the file out (the fault is in playing it).
 */
export async function serverRefusal(fileId: number): Promise<string | null> {
  try {
    await requestBody(`/api/media/${encodeURIComponent(String(fileId))}`, async (res) => void (await res.body?.cancel().catch(() => {})), {
      timeLimitMs: MEDIA_CHECK_TIME_LIMIT_MS,
    });
    return null;
  } catch (e) {
    return errorText(e);
  }
}
