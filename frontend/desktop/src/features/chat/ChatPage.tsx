// A conversation over the library: the session's requests and state in useChatSession,
// the conversation in ChatConversation, and here the field under it.
import { useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useChatStore } from '../../stores/chatStore';
import { ChatConversation } from './ChatConversation';
import { ChatThumbnail } from './ChatThumbnail';
import { PhotoPicker } from './PhotoPicker';
import { clearConversation, useChatSession } from './useChatSession';

export function ChatPage() {
  const { t } = useTranslation('chat');
  const hasMessages = useChatStore((s) => s.messages.length > 0);
  const busy = useChatStore((s) => s.busy);
  const [confirmClear, setConfirmClear] = useState(false);
  const { input, setInput, inputRef, send, onKeyDown, advanced, attached, setAttached, pickerOpen, setPickerOpen, pickPhoto, waitingSummary, translations } =
    useChatSession();
  // The control that takes focus once the one pressed has gone (Clear, its confirmation, a removed photo).
  const focusAfter = useRef<'cancel' | 'clear' | 'input' | null>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const clearRef = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    const want = focusAfter.current;
    if (!want) return;
    focusAfter.current = null;
    const target = want === 'cancel' ? cancelRef.current : want === 'clear' ? clearRef.current : null;
    (target && !target.disabled ? target : inputRef.current)?.focus();
  });

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="chat-page">
      <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4" data-testid="chat-conversation">
        <ChatConversation waitingSummary={waitingSummary} translations={translations} onSuggestion={send} />
      </div>

      <div className="border-t border-border-subtle px-6 py-3">
        {attached && (
          <div className="mb-2 flex items-center gap-2" data-testid="chat-attached">
            <div className="relative h-8 w-8 overflow-hidden rounded">
              <ChatThumbnail fileId={attached.fileId} thumbnailMtime={attached.thumbnailMtime} alt={attached.filename} className="h-8 w-8 bg-surface-raised object-cover" />
            </div>
            <span className="min-w-0 truncate text-sm text-text-secondary">{attached.filename}</span>
            <button data-destructive type="button" aria-label={t('common:action.removeAttachment')} data-testid="chat-attached-remove" onClick={() => {
                focusAfter.current = 'input';
                setAttached(null);
              }}
              className="text-text-tertiary hover:text-text-primary">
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
          {hasMessages &&
            (confirmClear ? (
              <>
                <button
                  type="button"
                  data-destructive
                  data-testid="chat-clear-confirm"
                  // Also while a question is out: it is abandoned, and its answer dropped.
                  onClick={() => {
                    focusAfter.current = 'input';
                    clearConversation();
                    setConfirmClear(false);
                  }}
                  className="rounded-md bg-status-red px-3 py-2 text-sm text-white hover:opacity-90 disabled:opacity-40"
                >
                  {t('action.clearConfirm')}
                </button>
                <button
                  ref={cancelRef}
                  type="button"
                  data-testid="chat-clear-cancel"
                  onClick={() => {
                    focusAfter.current = 'clear';
                    setConfirmClear(false);
                  }}
                  className="rounded-md border border-border px-3 py-2 text-sm text-text-secondary hover:bg-surface-raised">
                  {t('common:action.cancel')}
                </button>
              </>
            ) : (
              <button
                data-destructive
                type="button"
                title={t('action.clearTitle')}
                ref={clearRef}
                data-testid="chat-clear"
                onClick={() => {
                  focusAfter.current = 'cancel';
                  setConfirmClear(true);
                }}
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

      {pickerOpen && <PhotoPicker onClose={() => setPickerOpen(false)} onPick={pickPhoto} />}
    </div>
  );
}
