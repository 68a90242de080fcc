import i18n from '../i18n';
import { isPlainObject } from './records';
import { TimeLimitError } from './timeLimit';

/** A 2xx answer whose body is not the JSON the caller asked for. */
export class UnreadableAnswerError extends Error {
  constructor(readonly status: number) {
    super(`The server's answer could not be read (HTTP ${status})`);
    this.name = 'UnreadableAnswerError';
  }
}

/** A failure's reason as its parts: a catalogue text, or the words as they came. Kept so it is worded when shown. */
export type Reason = { key: string; values?: Record<string, string | number> } | { text: string };

/** An error brought back from its kept reason (after a reload of the page): says what the first one said. */
export class KeptReason extends Error {
  constructor(readonly reason: Reason) {
    super('text' in reason ? reason.text : reason.key);
    this.name = 'KeptReason';
  }
}

const reasonText = (reason: Reason): string => ('text' in reason ? reason.text : i18n.t(reason.key, reason.values));

/** Longest error text shown to a person; the server's text may be a whole stack trace. */
const MAX_ERROR_CHARS = 200;

function shorten(text: string): string {
  const chars = Array.from(text.replace(/\s+/g, ' ').trim());
  return chars.length > MAX_ERROR_CHARS ? `${chars.slice(0, MAX_ERROR_CHARS - 1).join('')}…` : chars.join('');
}

/** The server's own words in an error body: its `error` or `message` field, or the plain text; '' when none. */
export function serverText(body: string): string {
  const trimmed = body.trim();
  if (trimmed === '') return '';
  try {
    const parsed: unknown = JSON.parse(trimmed);
    if (isPlainObject(parsed)) {
      for (const field of ['error', 'message'] as const) {
        const v = parsed[field];
        if (typeof v === 'string' && v.trim() !== '') return shorten(v);
        if (isPlainObject(v) && typeof v.message === 'string' && v.message.trim() !== '') return shorten(v.message);
      }
    }
    return '';
  } catch {
    // not JSON: the text itself, unless it is a markup page
  }
  return trimmed.startsWith('<') ? '' : shorten(trimmed);
}

const BARE = new Set(['common:error.status', 'common:error.requestFailed']);

/**
 * The failure's own words: the server's `error` or `message`, its plain text,
 * or the error's message; '' when it has none (an empty body, a bare status).
 */
export function errorWords(error: unknown): string {
  const reason = errorReason(error);
  // A bare status is no words of the failure's own (a kept one says what it said).
  if (!(error instanceof KeptReason) && 'key' in reason && BARE.has(reason.key)) return '';
  return reasonText(reason);
}

/** What failed, said before the reason on a failure line; a failed action names its job instead (`jobFailure`). */
export type FailedWhat = 'load' | 'save';

/**
 * The failure line for where the user looks: what failed in the window's
 * language, then the reason ("无法加载：服务器返回 HTTP 503"), never the
 * server's words or a bare status alone.
 */
export function failureLine(what: FailedWhat, error: unknown): string {
  return i18n.t(`common:error.${what}Failed`, { error: errorText(error) });
}

/** What `errorText` says, kept as its parts. */
export function errorReason(error: unknown): Reason {
  if (error instanceof KeptReason) return error.reason;
  if (error instanceof TimeLimitError) return { key: 'common:error.timeLimit', values: { seconds: Math.round(error.ms / 1000) } };
  if (error instanceof UnreadableAnswerError) return { key: 'common:error.unreadable', values: { status: error.status } };
  const message = error instanceof Error ? error.message : String(error);
  if (error instanceof TypeError && /fetch|load failed|network/i.test(message)) return { key: 'common:error.unreachable' };
  const m = /^API error (\d+): ([\s\S]*)$/.exec(message);
  const words = m ? serverText(m[2]!) : shorten(message);
  if (words !== '') return { text: words };
  return m ? { key: 'common:error.status', values: { status: m[1]! } } : { key: 'common:error.requestFailed' };
}

/**
 * A short text for a failed request, for showing where the user acted: the
 * server's own `error` or `message` when it sent one, else the status.
 */
export function errorText(error: unknown): string {
  return reasonText(errorReason(error));
}
