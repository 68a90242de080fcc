// The chat conversation as the page reads it. Messages come back from browser
// storage and answers from the server, so every field is checked before use.
import { errorText } from '../../api/errorText';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { isPlainObject, toSearchResult, type ChatMessage, type SearchResult } from '../../api/records';
import { containsCjk } from '../../i18n/language';
import { translationCache } from '../../i18n/translationCache';
import { nextChatMessageId } from '../../stores/chatStore';

export const SUMMARY_WAIT_MS = 45_000;
export const REFOCUS_DELAY_MS = 50;
export const PICKER_LIMIT = 20;

export interface AttachedPhoto {
  fileId: number;
  filename: string;
  mimeType: string | null;
  thumbnailMtime: number | null;
}

export type ChatView =
  | { kind: 'user'; id: number; text: string; translatedQuery: string | null; attachedPhoto: AttachedPhoto | null }
  | { kind: 'error'; id: number; message: string }
  | { kind: 'answer'; id: number; answer: string; attachedPhoto: AttachedPhoto | null }
  | {
      kind: 'results';
      id: number;
      results: SearchResult[];
      elapsedMs: number | null;
      summaryClientId: string | null;
      summary: string | null;
      summaryError: string | null;
    };

const str = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function toAttachedPhoto(v: unknown): AttachedPhoto | null {
  if (!isPlainObject(v)) return null;
  const fileId = finite(v.fileId);
  if (fileId === null) return null;
  return { fileId, filename: str(v.filename) ?? '', mimeType: str(v.mimeType), thumbnailMtime: finite(v.thumbnailMtime) };
}

/** What one stored message shows; null for an entry the page cannot read. */
export function chatView(m: ChatMessage): ChatView | null {
  if (m.role === 'user') {
    const text = str(m.text);
    if (text === null) return null;
    return { kind: 'user', id: m.id, text, translatedQuery: str(m.translatedQuery), attachedPhoto: toAttachedPhoto(m.attachedPhoto) };
  }
  if (m.role !== 'assistant') return null;
  const error = str(m.error);
  if (error !== null) return { kind: 'error', id: m.id, message: error };
  const answer = str(m.qaAnswer);
  if (answer !== null) return { kind: 'answer', id: m.id, answer, attachedPhoto: toAttachedPhoto(m.attachedPhoto) };
  if (!Array.isArray(m.results)) return null;
  return {
    kind: 'results',
    id: m.id,
    results: m.results.filter(isPlainObject).map(toSearchResult),
    elapsedMs: finite(m.elapsedMs),
    summaryClientId: str(m.summaryClientId),
    summary: str(m.summary),
    summaryError: str(m.summaryError),
  };
}

export function appendMessage(messages: ChatMessage[], fields: Omit<ChatMessage, 'id'>): ChatMessage[] {
  return [...messages, { ...fields, id: nextChatMessageId(messages) }];
}

// ---- server answers ---------------------------------------------------------------------

export interface ChatSearchAnswer {
  results: SearchResult[];
  elapsedMs: number | null;
}

export function toChatSearchAnswer(body: unknown): ChatSearchAnswer {
  const o = isPlainObject(body) ? body : {};
  const elapsed = finite(o.elapsed_ms);
  return {
    results: Array.isArray(o.results) ? o.results.filter(isPlainObject).map(toSearchResult) : [],
    elapsedMs: elapsed !== null && elapsed >= 0 ? elapsed : null,
  };
}

export interface SummaryPayload {
  summaryClientId?: string;
  summary?: string;
  error?: string;
}

/** Fields of a `search:summary` payload that are texts; anything else counts as absent. */
export function toSummaryPayload(raw: unknown): SummaryPayload {
  const out: SummaryPayload = {};
  if (!isPlainObject(raw)) return out;
  if (typeof raw.summaryClientId === 'string' && raw.summaryClientId !== '') out.summaryClientId = raw.summaryClientId;
  if (typeof raw.summary === 'string') out.summary = raw.summary;
  if (typeof raw.error === 'string') out.error = raw.error;
  return out;
}

function hasResults(m: ChatMessage): boolean {
  return m.role === 'assistant' && Array.isArray(m.results) && typeof m.error !== 'string' && typeof m.qaAnswer !== 'string';
}

/**
 * Puts a summary on the message that asked for it, or, for a payload without a
 * client id, on the newest result message that has none yet. Answers the same
 * list when no message takes it.
 */
export function applySummary(messages: ChatMessage[], payload: SummaryPayload): ChatMessage[] {
  const fields: Record<string, string> = {};
  if (payload.summary !== undefined) fields.summary = payload.summary;
  if (payload.error !== undefined) fields.summaryError = payload.error;
  if (Object.keys(fields).length === 0) return messages;
  let index = -1;
  if (payload.summaryClientId !== undefined) {
    index = messages.findIndex((m) => hasResults(m) && m.summaryClientId === payload.summaryClientId);
  } else {
    for (let i = messages.length - 1; i >= 0; i--) {
      const m = messages[i]!;
      if (hasResults(m) && m.summary === undefined && m.summaryError === undefined) {
        index = i;
        break;
      }
    }
  }
  if (index === -1) return messages;
  const next = messages.slice();
  next[index] = { ...messages[index]!, ...fields };
  return next;
}

export function toPhotoAnswer(body: unknown): string {
  if (isPlainObject(body) && typeof body.answer === 'string') return body.answer;
  throw new Error('the server sent no answer');
}

export function toTranslation(body: unknown): string {
  if (isPlainObject(body) && typeof body.translation === 'string' && body.translation.trim() !== '') return body.translation;
  throw new Error('the server sent no translation');
}

// ---- questions and translation ------------------------------------------------------------

/** A question typed in Chinese asks for the answer in the interface's Chinese. */
export function photoQuestion(question: string, language: string): string {
  if (!containsCjk(question) || language === 'en') return question;
  const name = language === 'zh-TW' ? 'Traditional Chinese (Taiwan)' : 'Simplified Chinese';
  return `${question}\n\nRespond in ${name}.`;
}

/** The advanced model's translation; it works before it answers, so the long limit. */
export async function requestTranslation(text: string, targetLanguage: string, signal?: AbortSignal): Promise<string> {
  const body = await requestJson('/api/advanced-model/translate', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ text, targetLanguage }),
    signal,
    timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS,
  });
  return toTranslation(body);
}

/** The text in the interface language; on any failure the text itself. */
export async function translateForDisplay(text: string, language: string, signal?: AbortSignal): Promise<string> {
  if (language === 'en' || text === '') return text;
  const kept = translationCache.get(text, language);
  if (kept !== undefined) return kept;
  try {
    const translated = await requestTranslation(text, language, signal);
    translationCache.set(text, language, translated);
    return translated;
  } catch (e) {
    console.warn('[TRANSLATE] Chat text translation failed:', errorText(e));
    return text;
  }
}
