// The conversation's requests and state: each text is a search, optionally summarised
// by the advanced model in the background; with a photo attached it is a question about it.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { errorText } from '../../api/errorText';
import { subscribeServerEvent, useServerEventHandler } from '../../api/events';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import type { ChatMessage } from '../../api/records';
import { currentLanguage } from '../../i18n';
import { containsCjk } from '../../i18n/language';
import { useChatStore } from '../../stores/chatStore';
import { toAdvancedModelFlags } from '../library/useLibrarySearch';
import {
  REFOCUS_DELAY_MS,
  SUMMARY_WAIT_MS,
  appendMessage,
  applySummary,
  photoQuestion,
  requestTranslation,
  toChatSearchAnswer,
  toPhotoAnswer,
  toSummaryPayload,
  translateForDisplay,
  type AttachedPhoto,
} from './chatModel';

/** Adds a message unless the chat was cleared since `epoch` (a late answer to a cleared question). */
function append(epoch: number, fields: Omit<ChatMessage, 'id'>): void {
  const store = useChatStore.getState();
  if (store.epoch !== epoch) return;
  store.setMessages((prev) => appendMessage(prev, fields));
}

// A search outlives a visit of the page: its request and summary bookkeeping live beside the store.
// The one search or photo question out; Clear abandons it.
let running: AbortController | null = null;

/** Starts the conversation's one request; null while one is out. */
function begin(): AbortController | null {
  if (useChatStore.getState().busy) return null;
  // eslint-disable-next-line no-restricted-syntax -- the conversation's one request lives in the chat store past the view, and Clear aborts it: no view hook holds it
  const controller = new AbortController();
  running = controller;
  useChatStore.getState().setBusy(true);
  return controller;
}

/** Ends busy, unless a Clear already did and a newer request owns it. */
function finish(controller: AbortController): void {
  if (running !== controller) return;
  running = null;
  useChatStore.getState().setBusy(false);
}

/** Empties the conversation; a request still out is aborted and its answer dropped. */
export function clearConversation(): void {
  running?.abort();
  running = null;
  useChatStore.getState().clearChat();
}

// Summaries that came before their search answer: kept for the message about to be added.
const pendingIds = new Set<string>();
const earlySummaries = new Map<string, ReturnType<typeof toSummaryPayload>>();

function takeSummary(raw: unknown): void {
  const payload = toSummaryPayload(raw);
  const id = payload.summaryClientId;
  if (id !== undefined && pendingIds.has(id)) {
    earlySummaries.set(id, payload);
    return;
  }
  const before = useChatStore.getState().messages;
  const after = applySummary(before, payload);
  if (after !== before) useChatStore.getState().setMessages(after);
}

let stopTaking: (() => void) | null = null;

/** Summaries land in the conversation whichever page is open; one subscription at most. */
export function followChatSummaries(): void {
  stopTaking?.();
  stopTaking = subscribeServerEvent('search:summary', takeSummary);
}

/** Summary translations into the interface language, and which summaries show their original. */
export interface SummaryTranslations {
  translated: ReadonlyMap<string, string>;
  translating: ReadonlySet<string>;
  showingOriginal: ReadonlySet<string>;
  toggleOriginal(summary: string): void;
}

export function useChatSession() {
  const [input, setInput] = useState('');
  const [waitingSummary, setWaitingSummary] = useState(false);
  const [advanced, setAdvanced] = useState(false);
  const [attached, setAttached] = useState<AttachedPhoto | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [translated, setTranslated] = useState<ReadonlyMap<string, string>>(new Map());
  const [translating, setTranslating] = useState<ReadonlySet<string>>(new Set());
  const [showingOriginal, setShowingOriginal] = useState<ReadonlySet<string>>(new Set());

  const mounted = useRef(true);
  const summaryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The search whose summary is awaited; another search's summary does not end the wait.
  const summaryWaitId = useRef<string | null>(null);
  const focusTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const inputRef = useRef<HTMLInputElement>(null);
  const advancedRead = useLatest('[ChatPage] advanced model read failed:');

  useEffect(() => {
    mounted.current = true;
    followChatSummaries();
    // A failure leaves photo questions and summaries off.
    void advancedRead.run((signal) => requestJson('/api/advanced-model', { signal }), {
      ok: (body) => setAdvanced(toAdvancedModelFlags(body).enabled),
    });
    const timers = focusTimers.current;
    return () => {
      mounted.current = false;
      if (summaryTimer.current !== null) clearTimeout(summaryTimer.current);
      summaryTimer.current = null;
      for (const id of timers) clearTimeout(id);
      timers.clear();
    };
  }, [advancedRead]);

  const focusSoon = useCallback(() => {
    if (!mounted.current) return;
    const id = setTimeout(() => {
      focusTimers.current.delete(id);
      // Back to the field only from nowhere (the disabled field dropped it): a control the
      // user has moved to since, such as Clear, keeps the focus.
      const active = document.activeElement;
      if (active && active !== document.body && active !== inputRef.current) return;
      inputRef.current?.focus();
    }, REFOCUS_DELAY_MS);
    focusTimers.current.add(id);
  }, []);

  const endSummaryWait = useCallback(() => {
    if (summaryTimer.current !== null) clearTimeout(summaryTimer.current);
    summaryTimer.current = null;
    summaryWaitId.current = null;
    if (mounted.current) setWaitingSummary(false);
  }, []);

  const startSummaryWait = useCallback((id: string) => {
    endSummaryWait();
    summaryWaitId.current = id;
    setWaitingSummary(true);
    summaryTimer.current = setTimeout(() => {
      summaryTimer.current = null;
      setWaitingSummary(false);
    }, SUMMARY_WAIT_MS);
  }, [endSummaryWait]);

  const translateSummary = useCallback(async (summary: string) => {
    const language = currentLanguage();
    if (language === 'en' || summary === '') return;
    setTranslating((s) => new Set(s).add(summary));
    const text = await translateForDisplay(summary, language);
    if (!mounted.current) return;
    setTranslating((s) => {
      const next = new Set(s);
      next.delete(summary);
      return next;
    });
    if (text !== summary) setTranslated((m) => new Map(m).set(summary, text));
  }, []);

  // The conversation takes the summary (followChatSummaries); the page ends its wait and translates it.
  useServerEventHandler('search:summary', (raw) => {
    const payload = toSummaryPayload(raw);
    const id = payload.summaryClientId;
    if (id === undefined || id === summaryWaitId.current) endSummaryWait();
    const summary = payload.summary;
    if (summary !== undefined && currentLanguage() !== 'en' && !translated.has(summary) && !translating.has(summary)) {
      void translateSummary(summary);
    }
  });

  const search = async (text: string) => {
    const controller = begin();
    if (!controller) return;
    const { signal } = controller;
    setInput('');
    const epoch = useChatStore.getState().epoch;
    let query = text;
    let translatedQuery: string | null = null;
    if (containsCjk(text)) {
      try {
        translatedQuery = await requestTranslation(text, 'en', signal);
        query = translatedQuery;
      } catch (e) {
        console.warn('[TRANSLATE] Query translation failed, searching with original:', errorText(e));
      }
    }
    if (signal.aborted) {
      finish(controller);
      return;
    }
    append(epoch, { role: 'user', text, ...(translatedQuery !== null ? { translatedQuery } : {}) });

    endSummaryWait();
    let summaryClientId: string | undefined;
    if (advanced) {
      summaryClientId = crypto.randomUUID();
      pendingIds.add(summaryClientId);
      followChatSummaries();
      startSummaryWait(summaryClientId);
    }
    try {
      const body = await requestJson('/api/search', {
        method: 'POST',
        body: JSON.stringify({ q: query, summarize: advanced, ...(summaryClientId !== undefined ? { summaryClientId } : {}) }),
        signal,
      });
      const answer = toChatSearchAnswer(body);
      append(epoch, {
        role: 'assistant',
        results: answer.results,
        ...(answer.elapsedMs !== null ? { elapsedMs: answer.elapsedMs } : {}),
        ...(summaryClientId !== undefined ? { summaryClientId } : {}),
      });
      if (summaryClientId !== undefined) {
        const early = earlySummaries.get(summaryClientId);
        if (early) useChatStore.getState().setMessages((prev) => applySummary(prev, early));
      }
    } catch (e) {
      if (summaryClientId !== undefined && summaryWaitId.current === summaryClientId) endSummaryWait();
      append(epoch, { role: 'assistant', error: errorText(e) });
    } finally {
      if (summaryClientId !== undefined) {
        pendingIds.delete(summaryClientId);
        earlySummaries.delete(summaryClientId);
      }
      finish(controller);
      focusSoon();
    }
  };

  const askPhoto = async (photo: AttachedPhoto, question: string) => {
    const controller = begin();
    if (!controller) return;
    const { signal } = controller;
    setAttached(null);
    setInput('');
    const epoch = useChatStore.getState().epoch;
    append(epoch, { role: 'user', text: question, attachedPhoto: photo });
    const language = currentLanguage();
    try {
      // The model looks at the photo before it answers: the long limit.
      const body = await requestJson('/api/chat/photo-qa', {
        method: 'POST',
        body: JSON.stringify({ fileId: photo.fileId, question: photoQuestion(question, language) }),
        signal,
        timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS,
      });
      let answer = toPhotoAnswer(body);
      if (!containsCjk(question) && language !== 'en') answer = await translateForDisplay(answer, language, signal);
      append(epoch, { role: 'assistant', qaAnswer: answer, attachedPhoto: photo });
    } catch (e) {
      append(epoch, { role: 'assistant', error: errorText(e) });
    } finally {
      finish(controller);
      focusSoon();
    }
  };

  const send = (raw: string) => {
    const text = raw.trim();
    if (text === '' || useChatStore.getState().busy) return;
    if (attached) void askPhoto(attached, text);
    else void search(text);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send(input);
    }
  };

  const pickPhoto = (photo: AttachedPhoto) => {
    setAttached(photo);
    setPickerOpen(false);
    focusSoon();
  };

  const toggleOriginal = (summary: string) =>
    setShowingOriginal((s) => {
      const next = new Set(s);
      if (next.has(summary)) next.delete(summary);
      else next.add(summary);
      return next;
    });

  const translations: SummaryTranslations = { translated, translating, showingOriginal, toggleOriginal };

  return { input, setInput, inputRef, send, onKeyDown, advanced, attached, setAttached, pickerOpen, setPickerOpen, pickPhoto, waitingSummary, translations };
}
