// A refusal by the sync server. With its words it is said as the job's failure with them;
// without any, in the panel's own sentence, which names what failed.
import type { Said, Words } from '../../api/sharedAction';

export class Refused extends Error {
  constructor(
    readonly words: string | null,
    readonly fallback: Words,
  ) {
    super(words ?? fallback.key);
  }
}

/** The run's own line for a refusal without words; null lets the job's words and the reason say it. */
export const refusalLine = (e: unknown): Said | null => (e instanceof Refused && e.words === null ? e.fallback : null);
