// A conversation over the library: each text is a search, optionally summarised by
// the advanced model in the background; with a photo attached it is a question about it.
import clsx from 'clsx';
import { MessageSquare } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { apiJson } from '../../api/client';
import { useServerEventHandler } from '../../api/events';
import type { ChatMessage, SearchResult } from '../../api/records';
import { mediaKind } from '../../components/media';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { currentLanguage } from '../../i18n';
import { containsCjk } from '../../i18n/language';
import { useAppStore } from '../../stores/appStore';
import { useChatStore } from '../../stores/chatStore';
import { toAdvancedModelFlags } from '../library/useLibrarySearch';
import { ChatThumbnail } from './ChatThumbnail';
import {
  REFOCUS_DELAY_MS,
  SUMMARY_WAIT_MS,
  appendMessage,
  applySummary,
  chatView,
  errorText,
  photoQuestion,
  requestTranslation,
  toChatSearchAnswer,
  toPhotoAnswer,
  toSummaryPayload,
  translateForDisplay,
  type AttachedPhoto,
  type ChatView,
} from './chatModel';
import { PhotoPicker } from './PhotoPicker';

const SUGGESTIONS = ['suggestion.basketball', 'suggestion.website', 'suggestion.photos2026', 'suggestion.testImages'] as const;

const REASON_KEYS: Record<string, string> = {
  semantic: 'reason.semantic',
  caption: 'reason.caption',
  ocr: 'reason.ocr',
  audio: 'reason.audio',
  filename: 'reason.filename',
  tag: 'reason.tag',
  face: 'reason.face',
  date: 'reason.date',
};

/** Adds a message unless the chat was cleared since `epoch` (a late answer to a cleared question). */
function append(epoch: number, fields: Omit<ChatMessage, 'id'>): void {
  const store = useChatStore.getState();
  if (store.epoch !== epoch) return;
  store.setMessages((prev) => appendMessage(prev, fields));
}

const setBusy = (on: boolean) => useChatStore.getState().setBusy(on);

// A search outlives a visit of the page: its summary bookkeeping lives beside the store.
// Summaries that came before their search answer: kept for the message about to be added.
const pendingIds = new Set<string>();
const earlySummaries = new Map<string, ReturnType<typeof toSummaryPayload>>();

const isVideo = (p: { mimeType: string | null; filename: string }) => mediaKind(p) === 'video';

function PulsingDot({ className }: { className?: string }) {
  return <span className={clsx('inline-block h-2 w-2 animate-pulse rounded-full', className ?? 'bg-accent')} aria-hidden="true" />;
}

export function ChatPage() {
  const { t } = useTranslation('chat');
  const messages = useChatStore((s) => s.messages);
  const clearChat = useChatStore((s) => s.clearChat);
  const showBadges = useAppStore((s) => s.showSearchReasonBadges);

  const [input, setInput] = useState('');
  const busy = useChatStore((s) => s.busy);
  const [confirmClear, setConfirmClear] = useState(false);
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
  const endRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    mounted.current = true;
    let alive = true;
    apiJson('/api/advanced-model')
      .then((body) => {
        if (alive) setAdvanced(toAdvancedModelFlags(body).enabled);
      })
      .catch(() => {
        // photo questions and summaries stay off
      });
    const timers = focusTimers.current;
    return () => {
      alive = false;
      mounted.current = false;
      if (summaryTimer.current !== null) clearTimeout(summaryTimer.current);
      summaryTimer.current = null;
      for (const id of timers) clearTimeout(id);
      timers.clear();
    };
  }, []);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [messages]);

  const focusSoon = useCallback(() => {
    const id = setTimeout(() => {
      focusTimers.current.delete(id);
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

  useServerEventHandler('search:summary', (raw) => {
    const payload = toSummaryPayload(raw);
    const id = payload.summaryClientId;
    if (id === undefined || id === summaryWaitId.current) endSummaryWait();
    const before = useChatStore.getState().messages;
    if (id !== undefined && pendingIds.has(id)) {
      earlySummaries.set(id, payload);
    } else {
      const after = applySummary(before, payload);
      if (after !== before) useChatStore.getState().setMessages(after);
    }
    const summary = payload.summary;
    if (summary !== undefined && currentLanguage() !== 'en' && !translated.has(summary) && !translating.has(summary)) {
      void translateSummary(summary);
    }
  });

  const search = async (text: string) => {
    setInput('');
    setBusy(true);
    const epoch = useChatStore.getState().epoch;
    let query = text;
    let translatedQuery: string | null = null;
    if (containsCjk(text)) {
      try {
        translatedQuery = await requestTranslation(text, 'en');
        query = translatedQuery;
      } catch (e) {
        console.warn('[TRANSLATE] Query translation failed, searching with original:', errorText(e));
      }
    }
    append(epoch, { role: 'user', text, ...(translatedQuery !== null ? { translatedQuery } : {}) });

    endSummaryWait();
    let summaryClientId: string | undefined;
    if (advanced) {
      summaryClientId = crypto.randomUUID();
      pendingIds.add(summaryClientId);
      startSummaryWait(summaryClientId);
    }
    try {
      const body = await apiJson('/api/search', {
        method: 'POST',
        body: JSON.stringify({ q: query, summarize: advanced, ...(summaryClientId !== undefined ? { summaryClientId } : {}) }),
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
      setBusy(false);
      focusSoon();
    }
  };

  const askPhoto = async (photo: AttachedPhoto, question: string) => {
    setAttached(null);
    setInput('');
    const epoch = useChatStore.getState().epoch;
    append(epoch, { role: 'user', text: question, attachedPhoto: photo });
    setBusy(true);
    const language = currentLanguage();
    try {
      const body = await apiJson('/api/chat/photo-qa', {
        method: 'POST',
        body: JSON.stringify({ fileId: photo.fileId, question: photoQuestion(question, language) }),
      });
      let answer = toPhotoAnswer(body);
      if (!containsCjk(question) && language !== 'en') answer = await translateForDisplay(answer, language);
      append(epoch, { role: 'assistant', qaAnswer: answer, attachedPhoto: photo });
    } catch (e) {
      append(epoch, { role: 'assistant', error: errorText(e) });
    } finally {
      setBusy(false);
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

  const views = useMemo(() => messages.map(chatView).filter((v): v is ChatView => v !== null), [messages]);
  const newestId = messages.length > 0 ? messages[messages.length - 1]!.id : null;

  const reasonLabel = (reason: unknown) => {
    const word = String(reason);
    const key = REASON_KEYS[word];
    return key ? t(key) : word;
  };

  const resultTile = (r: SearchResult, index: number) => (
    <div key={`${r.fileId}-${index}`} className="group relative" data-testid="chat-result-tile" data-file-id={r.fileId}>
      <div className="relative aspect-square overflow-hidden rounded-lg border border-border-subtle">
        <ChatThumbnail fileId={r.fileId} thumbnailMtime={r.thumbnailMtime} alt={r.filename} className="h-full w-full bg-surface-raised object-cover" />
        {isVideo(r) && <VideoThumbMark />}
        <span className="pointer-events-none absolute inset-x-0 bottom-0 truncate bg-black/60 px-1.5 py-0.5 text-xs text-white opacity-0 transition-opacity group-hover:opacity-100">
          {r.filename}
        </span>
      </div>
      {showBadges && r.matchReasons.length > 0 && (
        <div className="mt-1 flex flex-wrap gap-1">
          {r.matchReasons.map((reason, i) => (
            <span key={i} data-testid="chat-reason-badge" className="rounded bg-accent-subtle px-1.5 text-xs text-accent">
              {reasonLabel(reason)}
            </span>
          ))}
        </div>
      )}
    </div>
  );

  const summaryBox = (summary: string) => {
    const language = currentLanguage();
    const translation = language !== 'en' ? translated.get(summary) : undefined;
    const original = showingOriginal.has(summary);
    const toggle = () =>
      setShowingOriginal((s) => {
        const next = new Set(s);
        if (next.has(summary)) next.delete(summary);
        else next.add(summary);
        return next;
      });
    return (
      <div className="mb-2 rounded-lg border border-border bg-surface-raised p-3" data-testid="chat-summary">
        {translation !== undefined && (
          <button type="button" onClick={toggle} data-testid="chat-summary-toggle" className="mb-1 text-xs text-text-tertiary hover:text-text-primary">
            {original ? t('translate.showTranslation') : `${t('translate.translatedFrom')} · ${t('translate.showOriginal')}`}
          </button>
        )}
        {translating.has(summary) && (
          <p className="mb-1 flex items-center gap-1.5 text-xs text-text-tertiary" data-testid="chat-summary-translating">
            <PulsingDot /> {t('translate.translating')}
          </p>
        )}
        <div className="max-h-56 overflow-y-auto whitespace-pre-wrap [overflow-wrap:anywhere] text-sm text-text-primary" data-testid="chat-summary-text">
          {translation !== undefined && !original ? translation : summary}
        </div>
      </div>
    );
  };

  const assistantBody = (v: ChatView) => {
    if (v.kind === 'error') {
      return (
        <p role="alert" className="rounded-lg border border-status-red/40 bg-status-red/10 px-3 py-2 text-sm text-status-red [overflow-wrap:anywhere]" data-testid="chat-error">
          {t('error.prefix', { message: v.message })}
        </p>
      );
    }
    if (v.kind === 'answer') {
      return (
        <p className="whitespace-pre-wrap [overflow-wrap:anywhere] rounded-lg bg-surface-raised px-3 py-2 text-sm text-text-primary" data-testid="chat-answer">
          {v.answer}
        </p>
      );
    }
    if (v.kind !== 'results') return null;
    if (v.results.length === 0) {
      // A summary can still come for a search that found nothing; it goes under the line.
      return (
        <div className="w-full">
          <p className="text-sm text-text-secondary" data-testid="chat-no-results">
            {t('results.noResults')}
          </p>
          {v.summary !== null && <div className="mt-2">{summaryBox(v.summary)}</div>}
        </div>
      );
    }
    let summaryPart = null;
    if (v.summary !== null) summaryPart = summaryBox(v.summary);
    else if (v.summaryError !== null)
      summaryPart = (
        <p className="mb-2 text-sm text-text-tertiary" data-testid="chat-summary-error">
          {t('results.summaryUnavailable', { error: v.summaryError })}
        </p>
      );
    else if (waitingSummary && v.id === newestId)
      summaryPart = (
        <p className="mb-2 flex items-center gap-2 text-sm text-text-secondary" data-testid="chat-generating-summary">
          <PulsingDot /> {t('results.generatingSummary')}
        </p>
      );
    return (
      <div className="w-full">
        {summaryPart}
        <p className="mb-2 text-xs text-text-tertiary" data-testid="chat-result-count">
          {t('results.count', { count: v.results.length })}
          {v.elapsedMs !== null && ` · ${t('results.elapsed', { ms: v.elapsedMs })}`}
        </p>
        <div className="grid gap-2" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(120px, 1fr))' }}>
          {v.results.map(resultTile)}
        </div>
      </div>
    );
  };

  const userMessage = (v: Extract<ChatView, { kind: 'user' }>) => (
    <div key={v.id} className="flex flex-col items-end gap-1" data-testid="chat-user-message">
      {v.attachedPhoto && (
        <div className="relative h-28 w-28 overflow-hidden rounded-lg">
          <ChatThumbnail fileId={v.attachedPhoto.fileId} thumbnailMtime={v.attachedPhoto.thumbnailMtime} alt={v.attachedPhoto.filename} className="h-28 w-28 bg-surface-raised object-cover" />
          {isVideo(v.attachedPhoto) && <VideoThumbMark />}
        </div>
      )}
      <p className="max-w-[75%] whitespace-pre-wrap [overflow-wrap:anywhere] rounded-2xl bg-accent px-3 py-2 text-sm text-white">{v.text}</p>
      {v.translatedQuery !== null && (
        <p className="text-xs text-text-tertiary" data-testid="chat-translated-query">
          {t('query.translated', { translated: v.translatedQuery })}
        </p>
      )}
    </div>
  );

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="chat-page">
      <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4" data-testid="chat-conversation">
        {views.length === 0 ? (
          <div className="flex h-full flex-col items-center justify-center gap-2 text-center" data-testid="chat-empty">
            <MessageSquare className="h-10 w-10 text-text-tertiary" aria-hidden="true" />
            <h1 className="text-lg font-semibold text-text-primary">{t('empty.title')}</h1>
            <p className="text-sm text-text-secondary">{t('empty.subtitle')}</p>
            <div className="mt-3 flex flex-wrap justify-center gap-2">
              {SUGGESTIONS.map((key) => (
                <button
                  key={key}
                  type="button"
                  data-testid="chat-suggestion"
                  onClick={() => send(t(key))}
                  className="rounded-full border border-border px-3 py-1 text-sm text-text-secondary hover:bg-surface-raised"
                >
                  {t(key)}
                </button>
              ))}
            </div>
          </div>
        ) : (
          <div className="mx-auto flex max-w-4xl flex-col gap-4">
            {views.map((v) =>
              v.kind === 'user' ? (
                userMessage(v)
              ) : (
                <div key={v.id} className="flex justify-start" data-testid="chat-assistant-message">
                  {assistantBody(v)}
                </div>
              ),
            )}
            {busy && (
              <div className="flex gap-1.5" data-testid="chat-busy" aria-hidden="true">
                <PulsingDot className="bg-text-tertiary" />
                <span className="inline-block h-2 w-2 animate-pulse rounded-full bg-text-tertiary" style={{ animationDelay: '150ms' }} />
                <span className="inline-block h-2 w-2 animate-pulse rounded-full bg-text-tertiary" style={{ animationDelay: '300ms' }} />
              </div>
            )}
            <div ref={endRef} />
          </div>
        )}
      </div>

      <div className="border-t border-border-subtle px-6 py-3">
        {attached && (
          <div className="mb-2 flex items-center gap-2" data-testid="chat-attached">
            <div className="relative h-8 w-8 overflow-hidden rounded">
              <ChatThumbnail fileId={attached.fileId} thumbnailMtime={attached.thumbnailMtime} alt={attached.filename} className="h-8 w-8 bg-surface-raised object-cover" />
            </div>
            <span className="min-w-0 truncate text-sm text-text-secondary">{attached.filename}</span>
            <button type="button" aria-label="✕" data-testid="chat-attached-remove" onClick={() => setAttached(null)} className="text-text-tertiary hover:text-text-primary">
              ✕
            </button>
          </div>
        )}
        <div className="mx-auto flex max-w-4xl items-center gap-2">
          {advanced && (
            <button
              type="button"
              title={t('input.attachTitle')}
              aria-label={t('input.attachTitle')}
              data-testid="chat-attach"
              disabled={busy}
              onClick={() => setPickerOpen(true)}
              className="rounded-md px-2 py-1.5 hover:bg-surface-raised disabled:opacity-40"
            >
              📎
            </button>
          )}
          <input
            ref={inputRef}
            value={input}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={onKeyDown}
            disabled={busy}
            placeholder={attached ? t('input.placeholderPhoto') : t('input.placeholder')}
            data-testid="chat-input"
            className="min-w-0 flex-1 rounded-lg border border-border bg-surface px-3 py-2 text-sm text-text-primary outline-none placeholder:text-text-tertiary focus:border-accent disabled:opacity-60"
          />
          {messages.length > 0 &&
            (confirmClear ? (
              <>
                <button
                  type="button"
                  data-testid="chat-clear-confirm"
                  // Clearing while a request runs would leave its answer without the question.
                  disabled={busy}
                  onClick={() => {
                    clearChat();
                    setConfirmClear(false);
                  }}
                  className="rounded-md bg-status-red px-3 py-2 text-sm text-white hover:opacity-90 disabled:opacity-40"
                >
                  {t('action.clearConfirm')}
                </button>
                <button type="button" data-testid="chat-clear-cancel" onClick={() => setConfirmClear(false)} className="rounded-md border border-border px-3 py-2 text-sm text-text-secondary hover:bg-surface-raised">
                  {t('common:action.cancel')}
                </button>
              </>
            ) : (
              <button
                type="button"
                title={t('action.clearTitle')}
                data-testid="chat-clear"
                disabled={busy}
                onClick={() => setConfirmClear(true)}
                className="rounded-md border border-border px-3 py-2 text-sm text-text-secondary hover:bg-surface-raised disabled:opacity-40"
              >
                {t('action.clear')}
              </button>
            ))}
          <button
            type="button"
            data-testid="chat-send"
            disabled={busy || input.trim() === ''}
            onClick={() => send(input)}
            className="rounded-md bg-accent px-4 py-2 text-sm text-white hover:bg-accent-hover disabled:opacity-40"
          >
            {t('action.send')}
          </button>
        </div>
      </div>

      {pickerOpen && (
        <PhotoPicker
          onClose={() => setPickerOpen(false)}
          onPick={(photo) => {
            setAttached(photo);
            setPickerOpen(false);
            focusSoon();
          }}
        />
      )}
    </div>
  );
}
