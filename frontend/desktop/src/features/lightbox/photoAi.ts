// Server calls and text rules of the lightbox: captions, translations and
// questions about a photo.
import { errorWords } from '../../api/errorText';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { isPlainObject } from '../../api/records';
import i18n from '../../i18n';
import { containsCjk } from '../../i18n/language';
import { translationCache } from '../../i18n/translationCache';

export const QUESTION_MAX = 500;
/** The English of `library:lightbox.noAnswer`. */
export const NO_ANSWER_TEXT = 'Could not get an answer. Try again.';

/** The caption text, or null for anything else the server sends. */
export function toCaption(body: unknown): string | null {
  if (!isPlainObject(body) || typeof body.caption !== 'string') return null;
  return body.caption.trim() === '' ? null : body.caption;
}

export async function fetchCaption(fileId: number, signal: AbortSignal): Promise<string | null> {
  const body = await requestJson(`/api/advanced-model/caption/${encodeURIComponent(String(fileId))}`, { cache: 'no-store', signal, timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
  return toCaption(body);
}

/** Asks the server for a translation; an answer without text is a failure. */
export async function translate(text: string, targetLanguage: string): Promise<string> {
  const body = await requestJson('/api/advanced-model/translate', { method: 'POST', body: JSON.stringify({ text, targetLanguage }), timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
  if (!isPlainObject(body) || typeof body.translation !== 'string' || body.translation.trim() === '') {
    throw new Error('The translation answer carried no text');
  }
  return body.translation;
}

/** Captions and answers are translated once per text and language. */
export async function translateCached(text: string, language: string): Promise<string> {
  const hit = translationCache.get(text, language);
  if (hit !== undefined) return hit;
  const translation = await translate(text, language);
  translationCache.set(text, language, translation);
  return translation;
}

export function respondLanguageName(language: string): string {
  return language === 'zh-TW' ? 'Traditional Chinese (Taiwan)' : 'Simplified Chinese';
}

export type QuestionPlan =
  /** Send as written and ask for the answer in the interface language. */
  | { kind: 'respondIn'; send: string }
  /** Translate to English first, send the translation. */
  | { kind: 'translateFirst' }
  | { kind: 'asIs'; send: string };

export function planQuestion(q: string, language: string): QuestionPlan {
  if (containsCjk(q)) {
    if (language !== 'en') return { kind: 'respondIn', send: `${q}\n\nRespond in ${respondLanguageName(language)}.` };
    return { kind: 'translateFirst' };
  }
  return { kind: 'asIs', send: q };
}

/** The server answered, but without an answer text. */
export class NoAnswerError extends Error {}

export async function askPhoto(fileId: number, question: string): Promise<string> {
  const body = await requestJson('/api/chat/photo-qa', { method: 'POST', body: JSON.stringify({ fileId, question }), timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
  if (!isPlainObject(body) || typeof body.answer !== 'string') throw new NoAnswerError('The answer carried no text');
  return body.answer;
}

/** The text shown for a failed question: that no answer came, then the server's own words when it sent some. */
export function questionErrorText(error: unknown): string {
  const words = error instanceof NoAnswerError ? '' : errorWords(error);
  return words === '' ? i18n.t('library:lightbox.noAnswer') : i18n.t('library:lightbox.questionFailed', { error: words });
}

/** Errors that the AI models settings can fix. */
export function pointsToModels(message: string): boolean {
  return message.includes('not loaded') || message.includes('loading') || message.includes('disabled');
}
