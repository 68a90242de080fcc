import { afterEach, describe, expect, it, vi } from 'vitest';

async function boot(stored: string | null) {
  vi.resetModules();
  localStorage.clear();
  if (stored !== null) localStorage.setItem('tovrin-desktop-chat', stored);
  return import('../../src/stores/chatStore');
}

afterEach(() => localStorage.clear());

describe('chatStore', () => {
  it.each([
    ['nothing', null, []],
    ['unreadable JSON', '{', []],
    ['messages not a list', '{"state":{"messages":{}}}', []],
    ['junk entries', '{"state":{"messages":[null,{"id":"1"},{"id":2,"text":"hi"}]},"version":0}', [{ id: 2, text: 'hi' }]],
  ])('restores %s', async (_n, stored, messages) => {
    const { useChatStore } = await boot(stored);
    expect(useChatStore.getState().messages).toEqual(messages);
  });

  it('stores only the messages and numbers appended ones', async () => {
    const { useChatStore, nextChatMessageId } = await boot(null);
    expect(nextChatMessageId([])).toBe(1);
    useChatStore.getState().setMessages((prev) => [...prev, { id: nextChatMessageId(prev), text: 'a' }]);
    useChatStore.getState().setMessages((prev) => [...prev, { id: nextChatMessageId(prev), text: 'b' }]);
    expect(useChatStore.getState().messages.map((m) => m.id)).toEqual([1, 2]);
    expect(JSON.parse(localStorage.getItem('tovrin-desktop-chat')!)).toEqual({
      state: { messages: [{ id: 1, text: 'a' }, { id: 2, text: 'b' }] },
      version: 0,
    });
    useChatStore.getState().clearChat();
    expect(useChatStore.getState().messages).toEqual([]);
  });
});
