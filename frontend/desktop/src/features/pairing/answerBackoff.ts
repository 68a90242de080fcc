/**
 * Pauses before a request whose answer the server refused is shown again: a server that
 * refuses every answer would otherwise put the dialog back at each poll and hold the window.
 */

/** The pause after the first, second, … refused answer for one request; the last one repeats. */
export const ANSWER_RETRY_PAUSES_MS = [30_000, 60_000, 120_000, 240_000] as const;

export function retryPauseMs(failures: number): number {
  const index = Math.min(Math.max(failures, 1), ANSWER_RETRY_PAUSES_MS.length) - 1;
  return ANSWER_RETRY_PAUSES_MS[index];
}

interface Hold {
  failures: number;
  until: number;
}

export interface AnswerBackoff {
  /** An answer for `id` was refused: hold it back, longer than the time before. */
  failed(id: string): number;
  /** An answer for `id` went through: nothing more to hold. */
  succeeded(id: string): void;
  /** Whether `id` must not be shown yet. */
  held(id: string): boolean;
  /** Forgets the requests the server no longer lists. */
  keepOnly(ids: readonly string[]): void;
}

export function createAnswerBackoff(now: () => number = Date.now): AnswerBackoff {
  const holds = new Map<string, Hold>();
  return {
    failed(id) {
      const failures = (holds.get(id)?.failures ?? 0) + 1;
      const pause = retryPauseMs(failures);
      holds.set(id, { failures, until: now() + pause });
      return pause;
    },
    succeeded(id) {
      holds.delete(id);
    },
    held(id) {
      const hold = holds.get(id);
      return hold !== undefined && now() < hold.until;
    },
    keepOnly(ids) {
      const listed = new Set(ids);
      for (const id of [...holds.keys()]) if (!listed.has(id)) holds.delete(id);
    },
  };
}
