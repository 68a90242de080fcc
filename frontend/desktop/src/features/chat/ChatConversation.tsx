// The conversation so far, or, before the first question, suggestions to start with.
import { MessageSquare } from 'lucide-react';
import { useEffect, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { ChatAnswer, PulsingDot, isVideo } from './ChatAnswer';
import { useChatStore } from '../../stores/chatStore';
import { ChatThumbnail } from './ChatThumbnail';
import { chatView, type ChatView } from './chatModel';
import type { SummaryTranslations } from './useChatSession';

const SUGGESTIONS = ['suggestion.basketball', 'suggestion.website', 'suggestion.photos2026', 'suggestion.testImages'] as const;

const dot = 'inline-block h-2 w-2 animate-pulse rounded-full bg-text-tertiary';

function UserMessage({ view: v }: { view: Extract<ChatView, { kind: 'user' }> }) {
  const { t } = useTranslation('chat');
  return (
    <div className="flex flex-col items-end gap-1" data-testid="chat-user-message">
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
}

export interface ChatConversationProps {
  /** The newest search's summary is still awaited. */
  waitingSummary: boolean;
  translations: SummaryTranslations;
  onSuggestion(text: string): void;
}

export function ChatConversation({ waitingSummary, translations, onSuggestion }: ChatConversationProps) {
  const { t } = useTranslation('chat');
  const messages = useChatStore((s) => s.messages);
  const busy = useChatStore((s) => s.busy);
  const endRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [messages]);

  const views = useMemo(() => messages.map(chatView).filter((v): v is ChatView => v !== null), [messages]);
  const newestId = messages.length > 0 ? messages[messages.length - 1]!.id : null;

  if (views.length === 0) {
    return (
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
              onClick={() => onSuggestion(t(key))}
              className="rounded-full border border-border px-3 py-1 text-sm text-text-secondary hover:bg-surface-raised"
            >
              {t(key)}
            </button>
          ))}
        </div>
      </div>
    );
  }
  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-4">
      {views.map((v) =>
        v.kind === 'user' ? (
          <UserMessage key={v.id} view={v} />
        ) : (
          <div key={v.id} className="flex justify-start" data-testid="chat-assistant-message">
            <ChatAnswer view={v} awaitingSummary={waitingSummary && v.id === newestId} translations={translations} />
          </div>
        ),
      )}
      {busy && (
        <div className="flex gap-1.5" data-testid="chat-busy" aria-hidden="true">
          <PulsingDot className="bg-text-tertiary" />
          <span className={dot} style={{ animationDelay: '150ms' }} />
          <span className={dot} style={{ animationDelay: '300ms' }} />
        </div>
      )}
      <div ref={endRef} />
    </div>
  );
}
