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

/**
 * The failure's own words: the server's `error` or `message`, its plain text,
 * or the error's message; '' when it has none (an empty body, a bare status).
 */
export function errorWords(error: unknown): string {
  if (error instanceof TimeLimitError) return i18n.t('common:error.timeLimit', { seconds: Math.round(error.ms / 1000) });
  if (error instanceof UnreadableAnswerError) return i18n.t('common:error.unreadable', { status: error.status });
  const message = error instanceof Error ? error.message : String(error);
  // The browsers' own words for a connection that failed say nothing to a person.
  if (error instanceof TypeError && /fetch|load failed|network/i.test(message)) return i18n.t('common:error.unreachable');
  // An ApiError's message: the status and the whole body.
  const m = /^API error (\d+): ([\s\S]*)$/.exec(message);
  if (m) return serverText(m[2]!);
  return shorten(message);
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

/**
 * A short text for a failed request, for showing where the user acted: the
 * server's own `error` or `message` when it sent one, else the status.
 */
export function errorText(error: unknown): string {
  const words = errorWords(error);
  if (words !== '') return words;
  const m = /^API error (\d+): /.exec(error instanceof Error ? error.message : String(error));
  return m ? i18n.t('common:error.status', { status: m[1] }) : i18n.t('common:error.requestFailed');
}
