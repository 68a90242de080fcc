import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { isPlainObject, type ChatMessage } from '../api/records';
import { safeJsonStorage } from './persistStorage';

export const CHAT_STORE_KEY = 'tovrin-desktop-chat';

export interface ChatState {
  messages: ChatMessage[];
  /** A search or photo question is out; kept here so it outlives a visit of the chat page. */
  busy: boolean;
  /** Bumped by every clear: answers to requests sent before it are dropped, and busy ends. */
  epoch: number;
  setMessages(value: ChatMessage[] | ((prev: ChatMessage[]) => ChatMessage[])): void;
  setBusy(busy: boolean): void;
  clearChat(): void;
}

/** Id for a message appended to `messages`: one above the highest, 1 when empty. */
export function nextChatMessageId(messages: readonly ChatMessage[]): number {
  let max = 0;
  for (const m of messages) if (m.id > max) max = m.id;
  return max + 1;
}

function storedMessages(value: unknown): ChatMessage[] {
  if (!isPlainObject(value) || !Array.isArray(value.messages)) return [];
  return value.messages.filter(
    (m): m is ChatMessage => isPlainObject(m) && typeof m.id === 'number' && Number.isFinite(m.id),
  );
}

export const useChatStore = create<ChatState>()(
  persist(
    (set) => ({
      messages: [],
      busy: false,
      epoch: 0,
      setMessages: (value) => set((s) => ({ messages: typeof value === 'function' ? value(s.messages) : value })),
      setBusy: (busy) => set({ busy }),
      clearChat: () => set((s) => ({ messages: [], epoch: s.epoch + 1, busy: false })),
    }),
    {
      name: CHAT_STORE_KEY,
      version: 0,
      storage: safeJsonStorage<{ messages: ChatMessage[] }>(),
      partialize: (s) => ({ messages: s.messages }),
      migrate: (persisted) => persisted as { messages: ChatMessage[] },
      merge: (persisted, current) => ({ ...current, messages: storedMessages(persisted) }),
    },
  ),
);
