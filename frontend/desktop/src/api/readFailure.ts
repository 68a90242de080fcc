import { errorText } from './errorText';
import { TimeLimitError } from './timeLimit';

/**
 * Why a poll's read failed, as the text to show; null when its poll stopped it
 * or a fresh read replaced it (nothing to say). A read that ran out of time
 * failed: the server did not answer.
 */
export function readFailure(signal: AbortSignal, error: unknown): string | null {
  if (!signal.aborted) return errorText(error);
  return signal.reason instanceof TimeLimitError ? errorText(signal.reason) : null;
}
