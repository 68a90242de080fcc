import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../src/i18n';
import { resetApiClientForTests } from '../../src/api/client';
import { dispatchServerEvent, resetServerEventsForTests } from '../../src/api/events';
import type { ChatMessage } from '../../src/api/records';
import { ChatPage } from '../../src/features/chat/ChatPage';
import { ChatThumbnail } from '../../src/features/chat/ChatThumbnail';
import {
  applySummary,
  chatView,
  photoQuestion,
  toChatSearchAnswer,
  toPhotoAnswer,
  toSummaryPayload,
  toTranslation,
  translateForDisplay,
} from '../../src/features/chat/chatModel';
import { translationCache } from '../../src/i18n/translationCache';
import { APP_DEFAULTS, useAppStore } from '../../src/stores/appStore';
import { useChatStore } from '../../src/stores/chatStore';
import { FakeWebSocket, json, png as pngOf, settle, stubFetch, stubObjectUrls, tick, type RecordedFetch } from './helpers';

const pathOf = (c: RecordedFetch) => new URL(c.url).pathname;
const bodyOf = (c: RecordedFetch) => JSON.parse(String(c.body)) as Record<string, unknown>;
const png = () => pngOf([137, 80, 78, 71]);

const RESULTS = [
  { fileId: 3, filename: 'meadow.png', mimeType: 'image/png', thumbnailMtime: 11, matchReasons: ['caption', 'semantic', 'colour'] },
  { fileId: 8, filename: 'clip.mp4', mimeType: 'video/mp4', thumbnailMtime: null, matchReasons: [] },
];

interface ServerOptions {
  advanced?: boolean;
  search?: (body: Record<string, unknown>) => Response | Promise<Response>;
  translate?: (body: Record<string, unknown>) => Response | Promise<Response>;
  photoQa?: (body: Record<string, unknown>) => Response | Promise<Response>;
}

/** The server the page talks to; each route can be replaced. */
function chatServer(o: ServerOptions = {}) {
  return stubFetch(async (req) => {
    const path = pathOf(req);
    if (path === '/api/advanced-model') return json({ settings: { enabled: o.advanced === true } });
    if (path === '/api/search') return o.search ? o.search(bodyOf(req)) : json({ results: RESULTS, elapsed_ms: 42 });
    if (path === '/api/advanced-model/translate') {
      const b = bodyOf(req);
      return o.translate ? o.translate(b) : json({ translation: `[${String(b.targetLanguage)}] ${String(b.text)}` });
    }
    if (path === '/api/chat/photo-qa') return o.photoQa ? o.photoQa(bodyOf(req)) : json({ answer: 'A green meadow.' });
    if (path.startsWith('/api/thumbnail/')) return png();
    return new Response('', { status: 404 });
  });
}

const calledPaths = (calls: RecordedFetch[], path: string) => calls.filter((c) => pathOf(c) === path);

async function renderPage() {
  const view = render(<ChatPage />);
  await settle();
  return view;
}

async function type(text: string, { enter = false } = {}) {
  const input = screen.getByTestId('chat-input');
  fireEvent.change(input, { target: { value: text } });
  if (enter) fireEvent.keyDown(input, { key: 'Enter' });
  else fireEvent.click(screen.getByTestId('chat-send'));
  await settle();
}

beforeEach(() => {
  localStorage.clear();
  resetApiClientForTests();
  resetServerEventsForTests();
  translationCache.clear();
  useChatStore.getState().clearChat();
  useChatStore.setState({ busy: false });
  useAppStore.setState({ showSearchReasonBadges: APP_DEFAULTS.showSearchReasonBadges });
  vi.stubGlobal('WebSocket', FakeWebSocket);
  stubObjectUrls();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  await i18n.changeLanguage('en');
});

describe('stored messages and server answers', () => {
  it.each<[string, ChatMessage, string | null]>([
    ['user text', { id: 1, role: 'user', text: 'cats' }, 'user'],
    ['user without text', { id: 1, role: 'user', text: 5 }, null],
    ['unknown role', { id: 1, role: 'system', text: 'x' }, null],
    ['no role', { id: 1, text: 'x' }, null],
    ['error wins over results', { id: 1, role: 'assistant', error: 'boom', results: [] }, 'error'],
    ['answer', { id: 1, role: 'assistant', qaAnswer: 'yes' }, 'answer'],
    ['results not a list', { id: 1, role: 'assistant', results: 'many' }, null],
    ['assistant with nothing', { id: 1, role: 'assistant' }, null],
  ])('%s', (_name, message, kind) => {
    expect(chatView(message)?.kind ?? null).toBe(kind);
  });

  it('a stored result message keeps only readable results and fields', () => {
    const view = chatView({
      id: 4,
      role: 'assistant',
      results: [null, 'x', { fileId: 2, filename: 'a.png' }],
      elapsedMs: 'fast',
      summaryClientId: 9,
      summary: 'S',
    });
    expect(view).toMatchObject({ kind: 'results', elapsedMs: null, summaryClientId: null, summary: 'S', summaryError: null });
    expect(view?.kind === 'results' && view.results.map((r) => r.fileId)).toEqual([2]);
    const user = chatView({ id: 5, role: 'user', text: 'q', attachedPhoto: { fileId: '7', filename: 'a' } });
    expect(user?.kind === 'user' && user.attachedPhoto).toBeNull();
  });

  it.each([
    ['not an object', 'results', { results: [], elapsedMs: null }],
    ['results not a list', { results: { a: 1 }, elapsed_ms: 5 }, { results: [], elapsedMs: 5 }],
    ['negative time', { results: [], elapsed_ms: -3 }, { results: [], elapsedMs: null }],
    ['time as text', { results: [], elapsed_ms: '12' }, { results: [], elapsedMs: null }],
    ['infinite time', { results: [], elapsed_ms: Infinity }, { results: [], elapsedMs: null }],
  ])('search answer: %s', (_n, body, expected) => {
    expect(toChatSearchAnswer(body)).toEqual(expected);
  });

  it.each([
    ['null', null, {}],
    ['a list', ['summary'], {}],
    ['wrong types', { summaryClientId: 3, summary: { t: 1 }, error: false }, {}],
    ['empty client id', { summaryClientId: '', summary: 'S' }, { summary: 'S' }],
    ['all fields', { summaryClientId: 'c', summary: 'S', error: 'E' }, { summaryClientId: 'c', summary: 'S', error: 'E' }],
  ])('summary payload: %s', (_n, raw, expected) => {
    expect(toSummaryPayload(raw)).toEqual(expected);
  });

  it.each([
    ['answer missing', () => toPhotoAnswer({}), 'the server sent no answer'],
    ['answer not text', () => toPhotoAnswer({ answer: 3 }), 'the server sent no answer'],
    ['translation missing', () => toTranslation(null), 'the server sent no translation'],
    ['translation blank', () => toTranslation({ translation: '  ' }), 'the server sent no translation'],
  ])('%s throws', (_n, fn, message) => {
    expect(fn).toThrow(message);
  });
});

describe('applySummary', () => {
  const list: ChatMessage[] = [
    { id: 1, role: 'user', text: 'a' },
    { id: 2, role: 'assistant', results: [], summaryClientId: 'c-2' },
    { id: 3, role: 'assistant', results: [], summary: 'done already' },
    { id: 4, role: 'assistant', results: [] },
    { id: 5, role: 'assistant', error: 'boom' },
    { id: 6, role: 'assistant', qaAnswer: 'yes' },
  ];

  it('by client id fills that message with only the fields present', () => {
    const next = applySummary(list, { summaryClientId: 'c-2', error: 'no model' });
    expect(next[1]).toEqual({ id: 2, role: 'assistant', results: [], summaryClientId: 'c-2', summaryError: 'no model' });
    expect(next.filter((m, i) => m !== list[i])).toHaveLength(1);
  });

  it('without a client id fills the newest result message that has no summary, and only that one', () => {
    const next = applySummary(list, { summary: 'S' });
    expect(next.map((m) => m.summary)).toEqual([undefined, undefined, 'done already', 'S', undefined, undefined]);
    const again = applySummary(next, { summary: 'T' });
    expect(again[1]!.summary).toBe('T');
    expect(applySummary(again, { summary: 'U' })).toBe(again);
  });

  it.each([
    ['an unknown client id', { summaryClientId: 'nope', summary: 'S' }],
    ['a payload with neither summary nor error', { summaryClientId: 'c-2' }],
  ])('leaves the list alone for %s', (_n, payload) => {
    expect(applySummary(list, payload)).toBe(list);
  });
});

describe('photo questions and display translation', () => {
  it.each([
    ['里面有什么', 'zh-CN', '里面有什么\n\nRespond in Simplified Chinese.'],
    ['裡面有什麼', 'zh-TW', '裡面有什麼\n\nRespond in Traditional Chinese (Taiwan).'],
    ['里面有什么', 'en', '里面有什么'],
    ['what is this', 'zh-CN', 'what is this'],
  ])('%s in %s', (question, language, sent) => {
    expect(photoQuestion(question, language)).toBe(sent);
  });

  it('asks the server once per text and language, and keeps the original on failure', async () => {
    const { calls } = chatServer({ translate: (b) => (b.text === 'bad' ? json({ error: 'x' }, 503) : json({ translation: '草地' })) });
    expect(await translateForDisplay('meadow', 'en')).toBe('meadow');
    expect(await translateForDisplay('', 'zh-CN')).toBe('');
    expect(calls).toHaveLength(0);
    expect(await translateForDisplay('meadow', 'zh-CN')).toBe('草地');
    expect(await translateForDisplay('meadow', 'zh-CN')).toBe('草地');
    expect(calls).toHaveLength(1);
    expect(calls[0]!.headers.get('Content-Type')).toBe('application/json');
    expect(bodyOf(calls[0]!)).toEqual({ text: 'meadow', targetLanguage: 'zh-CN' });
    expect(await translateForDisplay('bad', 'zh-TW')).toBe('bad');
    expect(console.warn).toHaveBeenCalledWith('[TRANSLATE] Chat text translation failed:', 'x');
  });
});

describe('ChatPage searching', () => {
  it('shows a match reason it has no text for as the server wrote it, even one named like a built-in', async () => {
    const reasons = ['constructor', 'toString', '__proto__', 'hasOwnProperty', 'ocr'];
    chatServer({ search: () => json({ results: [{ ...RESULTS[0]!, matchReasons: reasons }], elapsed_ms: 1 }) });
    await renderPage();
    await type('meadow');
    expect(screen.getAllByTestId('chat-reason-badge').map((b) => b.textContent)).toEqual([...reasons.slice(0, 4), 'OCR']);
  });

  it('with the advanced model off: plain search, results with badges and time, no summary, no photo button', async () => {
    const { calls } = chatServer();
    await renderPage();
    expect(screen.getByTestId('chat-empty').textContent).toContain('Search your media');
    expect(screen.queryByTestId('chat-attach')).toBeNull();
    await type('meadow');
    expect(calledPaths(calls, '/api/search').map(bodyOf)).toEqual([{ q: 'meadow', summarize: false }]);
    expect(screen.getByTestId('chat-result-count').textContent).toBe('2 results · 42ms');
    expect(screen.getAllByTestId('chat-reason-badge').map((b) => b.textContent)).toEqual(['Caption', 'Semantic', 'colour']);
    expect(screen.getAllByTestId('video-thumb-mark')).toHaveLength(1);
    expect(screen.queryByTestId('chat-generating-summary')).toBeNull();
    expect(useChatStore.getState().messages).toEqual([
      { id: 1, role: 'user', text: 'meadow' },
      expect.objectContaining({ id: 2, role: 'assistant', elapsedMs: 42 }),
    ]);
    expect(useChatStore.getState().messages[1]).not.toHaveProperty('summaryClientId');
  });

  it('hides badges when the setting is off and shows the empty and one-result texts', async () => {
    useAppStore.setState({ showSearchReasonBadges: false });
    let answer: unknown = { results: [RESULTS[0]] };
    chatServer({ search: () => json(answer) });
    await renderPage();
    await type('meadow', { enter: true });
    expect(screen.getByTestId('chat-result-count').textContent).toBe('1 result');
    expect(screen.queryByTestId('chat-reason-badge')).toBeNull();
    answer = { results: [] };
    await type('zebra');
    expect(screen.getByTestId('chat-no-results').textContent).toBe('No results found.');
  });

  it('a suggestion sends its text; a failed search shows the client error', async () => {
    chatServer({ search: () => new Response('index offline', { status: 500 }) });
    await renderPage();
    fireEvent.click(screen.getAllByTestId('chat-suggestion')[2]!);
    await settle();
    expect(screen.getByTestId('chat-user-message').textContent).toBe('photos from 2026');
    expect(screen.getByTestId('chat-error').textContent).toBe('Error: index offline');
  });

  it.each([
    ['a JSON refusal', () => json({ error: 'search index is rebuilding' }, 500), 'Error: search index is rebuilding'],
    ['an HTML error page', () => new Response('<html><body><h1>503 Service Unavailable</h1></body></html>', { status: 503 }), 'Error: HTTP 503'],
    ['a 2xx answer that is not JSON', () => new Response('ok', { status: 200 }), "Error: The server's answer could not be read (HTTP 200)"],
    ['a connection that fails', () => Promise.reject(new TypeError('Failed to fetch')), 'Error: The server could not be reached'],
  ])('a failed search says it in short words, not raw: %s', async (_what, search, shown) => {
    chatServer({ search });
    await renderPage();
    await type('meadow');
    expect(screen.getByTestId('chat-error').textContent).toBe(shown);
  });

  it('ignores blank input, Shift+Enter and a second send while one runs', async () => {
    let release!: () => void;
    const { calls } = chatServer({ search: () => new Promise((r) => (release = () => r(json({ results: [] })))) });
    await renderPage();
    const input = screen.getByTestId('chat-input') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.change(input, { target: { value: 'cats' } });
    fireEvent.keyDown(input, { key: 'Enter', shiftKey: true });
    await settle();
    expect(calledPaths(calls, '/api/search')).toHaveLength(0);
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.keyDown(input, { key: 'Enter' });
    await settle();
    expect(calledPaths(calls, '/api/search')).toHaveLength(1);
    expect(input.value).toBe('');
    expect(input.disabled).toBe(true);
    expect(screen.getByTestId('chat-busy')).toBeTruthy();
    release();
    await settle();
    expect(input.disabled).toBe(false);
    expect(screen.queryByTestId('chat-busy')).toBeNull();
  });

  it('puts the focus back into the input 50 ms after an answer', async () => {
    vi.useFakeTimers();
    chatServer();
    await renderPage();
    await type('meadow');
    const input = screen.getByTestId('chat-input');
    input.blur();
    await tick(49);
    expect(document.activeElement).not.toBe(input);
    await tick(1);
    expect(document.activeElement).toBe(input);
  });

  it('a control the user moves to right after the answer keeps the focus', async () => {
    vi.useFakeTimers();
    chatServer();
    await renderPage();
    await type('meadow');
    const clear = screen.getByTestId('chat-clear');
    clear.focus();
    await tick(50);
    expect(document.activeElement).toBe(clear);
  });

  it('searches a Chinese query in its English translation and shows it', async () => {
    const { calls } = chatServer({ translate: () => json({ translation: 'basketball' }) });
    await renderPage();
    await type('篮球');
    expect(bodyOf(calledPaths(calls, '/api/advanced-model/translate')[0]!)).toEqual({ text: '篮球', targetLanguage: 'en' });
    expect(bodyOf(calledPaths(calls, '/api/search')[0]!).q).toBe('basketball');
    expect(screen.getByTestId('chat-translated-query').textContent).toBe('Searching: basketball');
    expect(useChatStore.getState().messages[0]).toEqual({ id: 1, role: 'user', text: '篮球', translatedQuery: 'basketball' });
  });

  it.each([
    ['an HTTP error', () => new Response('no model', { status: 503 })],
    ['an answer without a translation', () => json({ translated: 'basketball' })],
  ])('searches with the typed text after %s from translate', async (_n, translate) => {
    const { calls } = chatServer({ translate });
    await renderPage();
    await type('篮球');
    expect(bodyOf(calledPaths(calls, '/api/search')[0]!).q).toBe('篮球');
    expect(screen.queryByTestId('chat-translated-query')).toBeNull();
    expect(console.warn).toHaveBeenCalledWith('[TRANSLATE] Query translation failed, searching with original:', expect.any(String));
  });
});

describe('one question at a time, across visits of the page', () => {
  function heldSearches() {
    const held: ((r: Response) => void)[] = [];
    const server = chatServer({ search: () => new Promise<Response>((r) => held.push(r)) });
    return { ...server, held };
  }

  it('a search still out when the page is left keeps the page busy on return: no second question, and its answer lands in order', async () => {
    const { calls, held } = heldSearches();
    const first = await renderPage();
    await type('meadow');
    first.unmount();
    await renderPage();
    expect(screen.getByTestId('chat-busy')).toBeTruthy();
    await type('dusk', { enter: true });
    expect(calledPaths(calls, '/api/search')).toHaveLength(1);
    await act(async () => {
      held[0]!(json({ results: RESULTS }));
    });
    await settle();
    expect(screen.queryByTestId('chat-busy')).toBeNull();
    const roles = useChatStore.getState().messages.map((m) => `${String(m.role)}:${String(m.text ?? 'results')}`);
    expect(roles).toEqual(['user:meadow', 'assistant:results']);
  });

  it('a clear while a search is out drops its late answer', async () => {
    const { held } = heldSearches();
    await renderPage();
    await type('meadow');
    // The dashboard's reset clears the chat while the answer is on its way.
    act(() => useChatStore.getState().clearChat());
    await act(async () => {
      held[0]!(json({ results: RESULTS }));
    });
    await settle();
    expect(useChatStore.getState().messages).toEqual([]);
    expect(screen.queryByTestId('chat-busy')).toBeNull();
  });
});

describe('a question the server never answers', () => {
  const neverServer = (route: 'search' | 'photoQa') =>
    chatServer({ advanced: true, [route]: () => new Promise<Response>(() => {}) });

  it('a search is given up at its time limit: the failure is said and input, Send and Clear work again, across a visit elsewhere', async () => {
    vi.useFakeTimers();
    const { calls } = neverServer('search');
    const first = await renderPage();
    await type('meadow');
    expect((screen.getByTestId('chat-input') as HTMLInputElement).disabled).toBe(true);
    first.unmount();
    await tick(30_000);
    await renderPage();
    expect(screen.getByTestId('chat-error').textContent).toBe('Error: The server did not answer within 30 s');
    expect(screen.queryByTestId('chat-busy')).toBeNull();
    expect((screen.getByTestId('chat-input') as HTMLInputElement).disabled).toBe(false);
    expect(calledPaths(calls, '/api/search')[0]!.signal?.aborted).toBe(true);
    await type('dusk');
    expect(calledPaths(calls, '/api/search')).toHaveLength(2);
  });

  it('Clear ends a question that is still out: its request is aborted and the conversation can go on', async () => {
    vi.useFakeTimers();
    const { calls } = neverServer('search');
    useChatStore.getState().setMessages([{ id: 1, role: 'user', text: 'old question' }]);
    await renderPage();
    await type('meadow');
    expect(screen.getByTestId('chat-busy')).toBeTruthy();
    fireEvent.click(screen.getByTestId('chat-clear'));
    fireEvent.click(screen.getByTestId('chat-clear-confirm'));
    await settle();
    expect(useChatStore.getState().messages).toEqual([]);
    expect(useChatStore.getState().busy).toBe(false);
    expect(calledPaths(calls, '/api/search')[0]!.signal?.aborted).toBe(true);
    expect((screen.getByTestId('chat-input') as HTMLInputElement).disabled).toBe(false);
    await type('dusk');
    expect(calledPaths(calls, '/api/search')).toHaveLength(2);
    // The abandoned one adds nothing; only the new one's own failure is said.
    await tick(30_000);
    expect(useChatStore.getState().messages.map((m) => m.text ?? m.error)).toEqual(['dusk', 'The server did not answer within 30 s']);
  });
});

describe('ChatPage summaries', () => {
  it('a summary that arrives while the user is on another page is on its message on return', async () => {
    const { calls } = chatServer({ advanced: true });
    const view = await renderPage();
    await type('meadow');
    const id = bodyOf(calledPaths(calls, '/api/search')[0]!).summaryClientId;
    view.unmount();
    act(() => dispatchServerEvent('search:summary', { summaryClientId: id, summary: 'A sunny meadow' }));
    expect(useChatStore.getState().messages[1]!.summary).toBe('A sunny meadow');
    await renderPage();
    expect(screen.getByTestId('chat-summary-text').textContent).toBe('A sunny meadow');
  });

  it('asks for a summary, shows the wait, and lands a late summary on the message that asked', async () => {
    const { calls } = chatServer({ advanced: true });
    await renderPage();
    await type('meadow');
    const first = bodyOf(calledPaths(calls, '/api/search')[0]!);
    expect(first).toMatchObject({ q: 'meadow', summarize: true, summaryClientId: expect.stringMatching(/^[0-9a-f-]{36}$/) });
    expect(screen.getByTestId('chat-generating-summary').textContent).toContain('Generating summary…');

    await type('dusk');
    const second = bodyOf(calledPaths(calls, '/api/search')[1]!);
    expect(second.summaryClientId).not.toBe(first.summaryClientId);
    // Only the newest message shows the wait.
    expect(screen.getAllByTestId('chat-generating-summary')).toHaveLength(1);

    act(() => dispatchServerEvent('search:summary', { summaryClientId: first.summaryClientId, summary: 'Line one\nLine two' }));
    const stored = useChatStore.getState().messages;
    expect(stored[1]!.summary).toBe('Line one\nLine two');
    expect(stored[3]!.summary).toBeUndefined();
    expect(screen.getByTestId('chat-summary-text').textContent).toBe('Line one\nLine two');
    // The older search's summary does not end the newer search's wait; its own does.
    expect(screen.getAllByTestId('chat-generating-summary')).toHaveLength(1);

    act(() => dispatchServerEvent('search:summary', { summaryClientId: second.summaryClientId, error: 'model unloaded' }));
    expect(screen.getByTestId('chat-summary-error').textContent).toBe('Summary unavailable (model unloaded)');
    expect(screen.queryByTestId('chat-generating-summary')).toBeNull();
  });

  it('ends the wait after 45 s; a summary that comes later still fills the message', async () => {
    vi.useFakeTimers();
    const { calls } = chatServer({ advanced: true });
    await renderPage();
    await type('meadow');
    await tick(44_999);
    expect(screen.getByTestId('chat-generating-summary')).toBeTruthy();
    await tick(1);
    expect(screen.queryByTestId('chat-generating-summary')).toBeNull();
    const id = bodyOf(calledPaths(calls, '/api/search')[0]!).summaryClientId;
    act(() => dispatchServerEvent('search:summary', { summaryClientId: id, summary: 'Late' }));
    expect(screen.getByTestId('chat-summary-text').textContent).toBe('Late');
  });

  it('keeps a summary that arrives before its search answer', async () => {
    let release!: () => void;
    const { calls } = chatServer({ advanced: true, search: () => new Promise((r) => (release = () => r(json({ results: RESULTS })))) });
    await renderPage();
    await type('meadow');
    const id = bodyOf(calledPaths(calls, '/api/search')[0]!).summaryClientId;
    act(() => dispatchServerEvent('search:summary', { summaryClientId: id, summary: 'Early' }));
    release();
    await settle();
    expect(screen.getByTestId('chat-summary-text').textContent).toBe('Early');
  });

  it('a summary for a search that found nothing shows under "No results found."', async () => {
    const { calls } = chatServer({ advanced: true, search: () => json({ results: [] }) });
    await renderPage();
    await type('unicorn');
    expect(screen.getByTestId('chat-no-results').textContent).toBe('No results found.');
    const id = bodyOf(calledPaths(calls, '/api/search')[0]!).summaryClientId;
    act(() => dispatchServerEvent('search:summary', { summaryClientId: id, summary: 'Nothing in the library looks like a unicorn.' }));
    const message = screen.getByTestId('chat-assistant-message');
    expect(message.textContent).toBe('No results found.Nothing in the library looks like a unicorn.');
  });

  it('in a Chinese interface translates the summary, with a toggle to the original', async () => {
    await i18n.changeLanguage('zh-CN');
    let release!: () => void;
    const { calls } = chatServer({
      advanced: true,
      translate: () => new Promise((r) => (release = () => r(json({ translation: '草地照片' })))),
    });
    await renderPage();
    await type('meadow');
    const id = bodyOf(calledPaths(calls, '/api/search')[0]!).summaryClientId;
    act(() => dispatchServerEvent('search:summary', { summaryClientId: id, summary: 'Meadow photos' }));
    await settle();
    expect(screen.getByTestId('chat-summary-translating').textContent).toContain('正在翻译…');
    expect(screen.getByTestId('chat-summary-text').textContent).toBe('Meadow photos');
    release();
    await settle();
    expect(screen.queryByTestId('chat-summary-translating')).toBeNull();
    expect(screen.getByTestId('chat-summary-text').textContent).toBe('草地照片');
    const toggle = screen.getByTestId('chat-summary-toggle');
    expect(toggle.textContent).toBe('译自英文 · 显示原文');
    fireEvent.click(toggle);
    expect(screen.getByTestId('chat-summary-text').textContent).toBe('Meadow photos');
    expect(toggle.textContent).toBe('显示译文');
    // The stored message keeps the original.
    expect(useChatStore.getState().messages[1]!.summary).toBe('Meadow photos');
  });

  it('a failed summary translation shows the original without a toggle', async () => {
    await i18n.changeLanguage('zh-TW');
    chatServer({ advanced: true, translate: () => new Response('', { status: 500 }) });
    await renderPage();
    await type('meadow');
    act(() => dispatchServerEvent('search:summary', { summary: 'Meadow photos' }));
    await settle();
    expect(screen.getByTestId('chat-summary-text').textContent).toBe('Meadow photos');
    expect(screen.queryByTestId('chat-summary-toggle')).toBeNull();
  });

  it('a failed advanced-model check leaves summaries and photo questions off', async () => {
    const { calls } = stubFetch((req) => (pathOf(req) === '/api/search' ? json({ results: [] }) : new Response('', { status: 500 })));
    await renderPage();
    expect(screen.queryByTestId('chat-attach')).toBeNull();
    await type('meadow');
    expect(bodyOf(calledPaths(calls, '/api/search')[0]!)).toEqual({ q: 'meadow', summarize: false });
  });
});

describe('ChatPage photo questions', () => {
  async function attachPhoto(calls: RecordedFetch[]) {
    fireEvent.click(screen.getByTestId('chat-attach'));
    expect(document.activeElement).toBe(screen.getByTestId('chat-picker-input'));
    fireEvent.change(screen.getByTestId('chat-picker-input'), { target: { value: 'mead' } });
    await settle();
    expect(bodyOf(calledPaths(calls, '/api/search').at(-1)!)).toEqual({ q: 'mead', mediaType: 'image', limit: 20 });
    fireEvent.click(screen.getAllByTestId('chat-picker-result')[0]!);
    await settle();
    expect(screen.queryByTestId('chat-photo-picker')).toBeNull();
    expect(screen.getByTestId('chat-attached')).toBeTruthy();
  }

  it('sends the question about the attached photo and shows the answer', async () => {
    const { calls } = chatServer({ advanced: true });
    await renderPage();
    await attachPhoto(calls);
    expect(screen.getByTestId('chat-attached').textContent).toContain('meadow.png');
    expect((screen.getByTestId('chat-input') as HTMLInputElement).placeholder).toBe('Ask about this photo…');
    fireEvent.click(screen.getByTestId('chat-attached-remove'));
    expect((screen.getByTestId('chat-input') as HTMLInputElement).placeholder).toBe('Search your media…');
    await attachPhoto(calls);
    await type('What is in it?');
    expect(bodyOf(calledPaths(calls, '/api/chat/photo-qa')[0]!)).toEqual({ fileId: 3, question: 'What is in it?' });
    expect(screen.getByTestId('chat-answer').textContent).toBe('A green meadow.');
    expect(screen.queryByTestId('chat-attached')).toBeNull();
    expect(calledPaths(calls, '/api/advanced-model/translate')).toHaveLength(0);
    expect(useChatStore.getState().messages).toEqual([
      { id: 1, role: 'user', text: 'What is in it?', attachedPhoto: { fileId: 3, filename: 'meadow.png', mimeType: 'image/png', thumbnailMtime: 11 } },
      { id: 2, role: 'assistant', qaAnswer: 'A green meadow.', attachedPhoto: { fileId: 3, filename: 'meadow.png', mimeType: 'image/png', thumbnailMtime: 11 } },
    ]);
  });

  it('in a zh-CN interface: a Chinese question asks for the answer in Chinese, an English one gets its answer translated', async () => {
    await i18n.changeLanguage('zh-CN');
    const { calls } = chatServer({ advanced: true, translate: () => json({ translation: '一片绿色草地。' }) });
    await renderPage();
    await attachPhoto(calls);
    await type('里面有什么？');
    expect(bodyOf(calledPaths(calls, '/api/chat/photo-qa')[0]!).question).toBe('里面有什么？\n\nRespond in Simplified Chinese.');
    expect(calledPaths(calls, '/api/advanced-model/translate')).toHaveLength(0);
    expect(screen.getAllByTestId('chat-answer').at(-1)!.textContent).toBe('A green meadow.');

    await attachPhoto(calls);
    await type('What is it?');
    expect(bodyOf(calledPaths(calls, '/api/chat/photo-qa')[1]!).question).toBe('What is it?');
    expect(bodyOf(calledPaths(calls, '/api/advanced-model/translate')[0]!)).toEqual({ text: 'A green meadow.', targetLanguage: 'zh-CN' });
    expect(screen.getAllByTestId('chat-answer').at(-1)!.textContent).toBe('一片绿色草地。');
  });

  it('a failed question becomes an error message', async () => {
    const { calls } = chatServer({ advanced: true, photoQa: () => new Response('model busy', { status: 409 }) });
    await renderPage();
    await attachPhoto(calls);
    await type('What?');
    expect(screen.getByTestId('chat-error').textContent).toBe('Error: model busy');
  });

  it('a photo question waits the long limit for the model, then says it was not answered and frees the input', async () => {
    const { calls } = chatServer({ advanced: true, photoQa: () => new Promise<Response>(() => {}) });
    await renderPage();
    await attachPhoto(calls);
    vi.useFakeTimers();
    await type('What?');
    await tick(599_000);
    expect(screen.getByTestId('chat-busy')).toBeTruthy();
    await tick(1_000);
    expect(screen.getByTestId('chat-error').textContent).toBe('Error: The server did not answer within 600 s');
    expect((screen.getByTestId('chat-input') as HTMLInputElement).disabled).toBe(false);
  });

  it('the picker drops stale answers, says when nothing matched, and closes on ✕ or outside', async () => {
    const pending: Record<string, (r: Response) => void> = {};
    chatServer({
      advanced: true,
      search: (b) => new Promise((r) => (pending[String(b.q)] = r)),
    });
    await renderPage();
    fireEvent.click(screen.getByTestId('chat-attach'));
    expect(screen.getByTestId('chat-picker-status').textContent).toBe('Type to search your photos.');
    const field = screen.getByTestId('chat-picker-input');
    fireEvent.change(field, { target: { value: 'a' } });
    fireEvent.change(field, { target: { value: 'ab' } });
    await settle();
    expect(screen.getByTestId('chat-picker-status').textContent).toBe('Searching…');
    pending.ab!(json({ results: [] }));
    await settle();
    pending.a!(json({ results: RESULTS }));
    await settle();
    expect(screen.getByTestId('chat-picker-status').textContent).toBe('No photos found.');
    expect(screen.queryByTestId('chat-picker-result')).toBeNull();
    fireEvent.change(field, { target: { value: 'abc' } });
    await settle();
    pending.abc!(new Response('', { status: 500 }));
    await settle();
    // A refused search is said, not shown as no photos.
    expect(screen.getByTestId('chat-picker-status').textContent).toBe('Could not load: HTTP 500');
    fireEvent.click(screen.getByTestId('chat-picker-close'));
    expect(screen.queryByTestId('chat-photo-picker')).toBeNull();
    fireEvent.click(screen.getByTestId('chat-attach'));
    expect((screen.getByTestId('chat-picker-input') as HTMLInputElement).value).toBe('');
    fireEvent.mouseDown(screen.getByTestId('chat-photo-picker'));
    expect(screen.queryByTestId('chat-photo-picker')).toBeNull();
  });
});

describe('ChatPage conversation', () => {
  it('clearing takes two clicks; Cancel keeps the conversation', async () => {
    chatServer();
    await renderPage();
    await type('meadow');
    fireEvent.click(screen.getByTestId('chat-clear'));
    fireEvent.click(screen.getByTestId('chat-clear-cancel'));
    expect(useChatStore.getState().messages).toHaveLength(2);
    fireEvent.click(screen.getByTestId('chat-clear'));
    expect(screen.getByTestId('chat-clear-confirm').textContent).toBe('Sure?');
    fireEvent.click(screen.getByTestId('chat-clear-confirm'));
    expect(useChatStore.getState().messages).toEqual([]);
    expect(screen.getByTestId('chat-empty')).toBeTruthy();
    expect(screen.queryByTestId('chat-clear')).toBeNull();
  });

  it('"Sure?" while a search runs drops the question and its late answer together', async () => {
    let release!: () => void;
    chatServer({ search: () => new Promise((r) => (release = () => r(json({ results: RESULTS })))) });
    useChatStore.getState().setMessages([{ id: 1, role: 'user', text: 'old question' }]);
    await renderPage();
    fireEvent.click(screen.getByTestId('chat-clear'));
    await type('meadow', { enter: true });
    fireEvent.click(screen.getByTestId('chat-clear-confirm'));
    expect(useChatStore.getState().messages).toEqual([]);
    release();
    await settle();
    expect(useChatStore.getState().messages).toEqual([]);
  });

  it('shows a stored conversation and skips unreadable entries', async () => {
    chatServer();
    useChatStore.getState().setMessages([
      { id: 1, role: 'user', text: 'old question', translatedQuery: 'old' },
      { id: 2, role: 'robot', text: 'junk' },
      { id: 3, role: 'assistant', results: [RESULTS[0]], summary: 'Kept summary' },
    ]);
    await renderPage();
    expect(screen.getAllByTestId('chat-user-message')).toHaveLength(1);
    expect(screen.getAllByTestId('chat-assistant-message')).toHaveLength(1);
    expect(screen.getByTestId('chat-summary-text').textContent).toBe('Kept summary');
  });

  it('leaving the page stops its timers', async () => {
    vi.useFakeTimers();
    chatServer({ advanced: true, search: () => json({ results: [] }) });
    const view = await renderPage();
    await type('meadow');
    expect(vi.getTimerCount()).toBeGreaterThan(1);
    view.unmount();
    // What is left belongs to the app-wide event stream.
    resetServerEventsForTests();
    // React's own zero-delay work drains first; the page's timers are 50 ms and 45 s.
    await vi.advanceTimersByTimeAsync(10);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('ChatThumbnail', () => {
  it('fetches past the cache with the version, and shows an empty box on a refused answer', async () => {
    const { calls } = stubFetch((req) => (req.url.includes('/5') ? png() : new Response('', { status: 404 })));
    const view = render(<ChatThumbnail fileId={5} thumbnailMtime={17.8} alt="five" className="h-8" />);
    await settle();
    expect(screen.getByAltText('five').getAttribute('src')).toBe('blob:test/1');
    expect(calls[0]!.url).toMatch(/\/api\/thumbnail\/5\?v=17$/);
    expect(calls[0]!.headers.has('X-Tovrin-Token')).toBe(false);
    expect((vi.mocked(fetch).mock.calls[0]![1] as RequestInit).cache).toBe('no-store');
    view.rerender(<ChatThumbnail fileId={6} thumbnailMtime={null} alt="six" className="h-8" />);
    await settle();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:test/1');
    expect(screen.queryByAltText('six')).toBeNull();
    expect(screen.getByTestId('chat-thumb-empty').className).toBe('h-8');
  });
});
