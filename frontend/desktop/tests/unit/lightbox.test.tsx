import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../src/i18n';
import { ApiError, initApiToken, resetApiClientForTests } from '../../src/api/client';
import { translationCache } from '../../src/i18n/translationCache';
import type { GridItem } from '../../src/features/library/gridItem';
import { answerLines, inlineParts } from '../../src/features/lightbox/answerText';
import { Lightbox } from '../../src/features/lightbox/Lightbox';
import { useLightboxStepping } from '../../src/features/library/useLightboxStepping';
import { NO_ANSWER_TEXT, planQuestion, pointsToModels, questionErrorText, toCaption } from '../../src/features/lightbox/photoAi';
import { flush, json, removeShell, settle, stubFetch, type RecordedFetch } from './helpers';

const pathOf = (c: RecordedFetch) => new URL(c.url).pathname;
const bodyOf = (c: RecordedFetch) => JSON.parse(String(c.body)) as Record<string, unknown>;

function item(id: number, over: Partial<GridItem> = {}): GridItem {
  return {
    id,
    filename: `IMG_${id}.jpg`,
    takenAt: 1_714_000_000,
    ingestedAt: 1_714_000_000,
    mimeType: 'image/jpeg',
    isAnimated: false,
    sizeBytes: 2_500_000,
    matchReasons: [],
    personNames: [],
    hasThumbnail: true,
    thumbnailMtime: null,
    archiveStatus: 'on_computer',
    archiveStatusReasonCode: null,
    archiveStatusDetail: null,
    ...over,
  };
}

interface ServerScript {
  caption?: (id: string) => Response | Promise<Response>;
  translate?: (body: Record<string, unknown>) => Response;
  qa?: (body: Record<string, unknown>) => Response;
}

function server(script: ServerScript = {}) {
  return stubFetch((req) => {
    const p = pathOf(req);
    if (p.startsWith('/api/advanced-model/caption/')) return script.caption ? script.caption(p.split('/').pop()!) : json({ caption: 'a green meadow' });
    if (p === '/api/advanced-model/translate') return script.translate ? script.translate(bodyOf(req)) : json({ translation: `T(${String(bodyOf(req).text)})` });
    if (p === '/api/chat/photo-qa') return script.qa ? script.qa(bodyOf(req)) : json({ answer: 'It is a meadow.' });
    if (p.startsWith('/api/media/')) return new Response(new Blob(['x']), { status: 200 });
    if (p.startsWith('/api/thumbnail/')) return new Response(new Blob(['x']), { status: 200 });
    if (p === '/api/config') return json({});
    return json({}, 404);
  });
}

function Where() {
  const l = useLocation();
  return <p data-testid="where">{l.pathname + l.search}</p>;
}

function show(files: GridItem[], index = 0, { gemmaEnabled = true } = {}) {
  const calls = { close: 0, prev: 0, next: 0 };
  const view = render(
    <MemoryRouter initialEntries={['/library']}>
      <Routes>
        <Route
          path="/library"
          element={
            <Lightbox
              files={files}
              index={index}
              gemmaEnabled={gemmaEnabled}
              onClose={() => calls.close++}
              onPrev={() => calls.prev++}
              onNext={() => calls.next++}
            />
          }
        />
        <Route path="/settings" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  return { calls, view };
}

async function ask(text: string) {
  fireEvent.change(screen.getByTestId('qa-input'), { target: { value: text } });
  fireEvent.submit(screen.getByTestId('qa-form'));
  await settle();
}

beforeEach(async () => {
  localStorage.clear();
  resetApiClientForTests();
  translationCache.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  await initApiToken();
  vi.spyOn(console, 'info').mockImplementation(() => {});
  URL.createObjectURL = vi.fn(() => 'blob:test/1');
  URL.revokeObjectURL = vi.fn();
  Element.prototype.scrollTo = vi.fn();
});

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeShell();
});

describe('server answers', () => {
  it.each([
    ['a caption', { caption: 'sky' }, 'sky'],
    ['blank caption', { caption: '   ' }, null],
    ['null caption', { caption: null }, null],
    ['number', { caption: 42 }, null],
    ['array body', ['sky'], null],
    ['text body', 'sky', null],
    ['null body', null, null],
  ])('toCaption: %s', (_name, body, expected) => {
    expect(toCaption(body)).toBe(expected);
  });

  it.each([
    ['server JSON error', new ApiError(503, '{"error":"The advanced model is not loaded."}'), 'Could not get an answer: The advanced model is not loaded.'],
    ['plain server text', new ApiError(500, 'boom'), 'Could not get an answer: boom'],
    ['empty body', new ApiError(502, ''), NO_ANSWER_TEXT],
    ['JSON without error', new ApiError(500, '{"detail":"x"}'), NO_ANSWER_TEXT],
    ['JSON error not a text', new ApiError(500, '{"error":5}'), NO_ANSWER_TEXT],
    ['JSON error blank', new ApiError(500, '{"error":" "}'), NO_ANSWER_TEXT],
    ['network failure', new TypeError('Failed to fetch'), 'Could not get an answer: The server could not be reached'],
    ['thrown text', 'offline', 'Could not get an answer: offline'],
  ])('questionErrorText: %s', (_name, error, expected) => {
    expect(questionErrorText(error)).toBe(expected);
  });

  it('questionErrorText says what failed in a Chinese window too', async () => {
    await i18n.changeLanguage('zh-CN');
    expect(questionErrorText(new ApiError(500, '{"error":"database is locked"}'))).toBe('无法获得回答：database is locked');
  });

  it.each([
    ['The model is not loaded', true],
    ['Model loading, please wait', true],
    ['The advanced model is disabled', true],
    ['Something else broke', false],
    ['NOT LOADED', false],
  ])('pointsToModels(%s)', (text, expected) => {
    expect(pointsToModels(text)).toBe(expected);
  });

  it.each([
    ['这是什么', 'zh-CN', { kind: 'respondIn', send: '这是什么\n\nRespond in Simplified Chinese.' }],
    ['这是什么', 'zh-TW', { kind: 'respondIn', send: '这是什么\n\nRespond in Traditional Chinese (Taiwan).' }],
    ['这是什么', 'en', { kind: 'translateFirst' }],
    ['what is this', 'zh-TW', { kind: 'asIs', send: 'what is this' }],
    ['こんにちは', 'zh-CN', { kind: 'asIs', send: 'こんにちは' }],
  ])('planQuestion(%s, %s)', (q, lang, expected) => {
    expect(planQuestion(q, lang)).toEqual(expected);
  });
});

describe('answer formatting', () => {
  it('turns lines into bullets, numbered rows, text and gaps', () => {
    expect(answerLines('Intro\n  - one\n* two\n\n1. first\n12) twelfth\n-no space\nend')).toEqual([
      { kind: 'text', text: 'Intro', last: false },
      { kind: 'bullet', text: 'one' },
      { kind: 'bullet', text: 'two' },
      { kind: 'gap' },
      { kind: 'numbered', number: '1', text: 'first' },
      { kind: 'numbered', number: '12', text: 'twelfth' },
      { kind: 'text', text: '-no space', last: false },
      { kind: 'text', text: 'end', last: true },
    ]);
  });

  it.each([
    ['**bold** and *it* and `code`', [['bold', 'bold'], ['text', ' and '], ['italic', 'it'], ['text', ' and '], ['code', 'code']]],
    ['shortest match: **a** b**', [['text', 'shortest match: '], ['bold', 'a'], ['text', ' b**']]],
    ['bold before italic: ***x***', [['text', 'bold before italic: '], ['bold', '*x'], ['text', '*']]],
    ['unclosed *star and `tick', [['text', 'unclosed *star and `tick']]],
    ['<img src=x onerror=alert(1)>', [['text', '<img src=x onerror=alert(1)>']]],
    ['empty ** pair', [['text', 'empty ** pair']]],
  ])('inline parts of %s', (line, expected) => {
    expect(inlineParts(line).map((p) => [p.kind, p.text])).toEqual(expected);
  });

  it('renders markup in answers as text, never as HTML', async () => {
    server({ qa: () => json({ answer: '**Look** <b>here</b>\n- item' }) });
    show([item(1)]);
    await settle();
    await ask('what?');
    const text = screen.getByTestId('qa-answer-text');
    expect(text.querySelector('strong')?.textContent).toBe('Look');
    expect(text.querySelector('b')).toBeNull();
    expect(text.textContent).toContain('<b>here</b>');
    expect(text.textContent).toContain('•item');
  });
});

describe('Lightbox', () => {
  it('shows the caption with the file facts in an English interface and translates nothing', async () => {
    const { calls } = server();
    show([item(1, { archiveStatus: 'needs_attention', archiveStatusReasonCode: 'sync_failed', archiveStatusDetail: 'Disk full.' })]);
    expect(screen.getByText('Loading caption…')).toBeTruthy();
    await settle();
    expect(screen.getByTestId('lightbox-caption').textContent).toBe('a green meadow');
    const facts = screen.getByTestId('lightbox-facts').textContent!;
    expect(facts).toContain('IMG_1.jpg');
    expect(facts).toContain('2.4 MB');
    expect(facts).toContain('image/jpeg');
    const status = screen.getByTestId('lightbox-archive-status');
    expect(status.textContent).toBe('Needs attention — The last sync of this file failed. Disk full.');
    expect(status.className).toContain('text-status-red');
    expect(calls.map(pathOf)).not.toContain('/api/advanced-model/translate');
    const captionCall = calls.find((c) => pathOf(c).startsWith('/api/advanced-model/caption/'))!;
    expect(pathOf(captionCall)).toBe('/api/advanced-model/caption/1');
    expect(screen.queryByRole('tablist')).toBeNull();
  });

  it('cancels the caption request when the file is left', async () => {
    let signal: AbortSignal | undefined;
    let cache: RequestCache | undefined;
    const fetchFn = vi.fn((u: RequestInfo | URL, init: RequestInit = {}) => {
      if (String(u).includes('/api/advanced-model/caption/')) {
        signal = init.signal ?? undefined;
        cache = init.cache;
      }
      return new Promise<Response>(() => {});
    });
    vi.stubGlobal('fetch', fetchFn);
    const { view } = show([item(1)]);
    await settle();
    expect(cache).toBe('no-store');
    expect(signal?.aborted).toBe(false);
    view.unmount();
    expect(signal?.aborted).toBe(true);
  });

  it('without a caption shows the hint and its link to the captions settings', async () => {
    server({ caption: () => json({ error: 'no caption' }, 404) });
    const { calls } = show([item(1)]);
    await settle();
    expect(screen.queryByTestId('lightbox-text-panel')).toBeNull();
    fireEvent.click(screen.getByText('No caption yet — go to Settings → AI Indexing → Generate Captions'));
    expect(calls.close).toBe(1);
    expect(screen.getByTestId('where').textContent).toMatch(/^\/settings\?tab=indexing&scrollTo=generate-captions&_t=\d+$/);
  });

  it('a video without a caption or answers has no text panel and no question form', async () => {
    server({ caption: () => json({ caption: null }) });
    show([item(2, { mimeType: 'video/mp4', filename: 'clip.mp4' })]);
    await settle();
    expect(screen.queryByTestId('lightbox-text-panel')).toBeNull();
    expect(screen.queryByTestId('qa-form')).toBeNull();
    expect(screen.queryByText(/No caption yet/)).toBeNull();
  });

  it('a video with a caption shows the Caption tab', async () => {
    server();
    show([item(2, { mimeType: 'video/mp4', filename: 'clip.mp4' })]);
    await settle();
    expect(screen.getByRole('tab', { name: 'Caption' })).toBeTruthy();
    expect(screen.queryByTestId('qa-form')).toBeNull();
  });

  it('offers no question form when the advanced model is off', async () => {
    server();
    show([item(1)], 0, { gemmaEnabled: false });
    await settle();
    expect(screen.queryByTestId('qa-form')).toBeNull();
  });

  it('Previous is disabled on the first file and Next on the last, yet keep the focus; the buttons and content do not close', async () => {
    server();
    const { calls } = show([item(1), item(2)], 0);
    await settle();
    const prev = screen.getByRole('button', { name: 'Previous' }) as HTMLButtonElement;
    const next = screen.getByRole('button', { name: 'Next' }) as HTMLButtonElement;
    // Marked for the user, not taken out of the focus order: a held key stays on it.
    expect(prev.getAttribute('aria-disabled')).toBe('true');
    expect(prev.disabled).toBe(false);
    expect(next.getAttribute('aria-disabled')).toBe('false');
    fireEvent.click(prev);
    fireEvent.click(next);
    fireEvent.click(screen.getByTestId('lightbox-content'));
    expect(calls).toEqual({ close: 0, prev: 0, next: 1 });
    fireEvent.click(screen.getByTestId('lightbox'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(calls.close).toBe(2);
    cleanup();
    const last = show([item(1), item(2)], 1);
    await settle();
    const atEnd = screen.getByRole('button', { name: 'Next' });
    expect(atEnd.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(atEnd);
    expect(last.calls.next).toBe(0);
  });

  it('translates the caption in a Chinese interface, through the cache, with a toggle', async () => {
    await i18n.changeLanguage('zh-CN');
    const { calls } = server();
    show([item(1)]);
    await settle();
    expect(screen.getByTestId('lightbox-caption').textContent).toBe('T(a green meadow)');
    expect(bodyOf(calls.find((c) => pathOf(c) === '/api/advanced-model/translate')!)).toEqual({ text: 'a green meadow', targetLanguage: 'zh-CN' });
    fireEvent.click(screen.getByText('显示原文'));
    expect(screen.getByTestId('lightbox-caption').textContent).toBe('a green meadow');
    fireEvent.click(screen.getByText('显示译文'));
    expect(screen.getByTestId('lightbox-caption').textContent).toBe('T(a green meadow)');
    cleanup();
    show([item(1)]);
    await settle();
    expect(screen.getByTestId('lightbox-caption').textContent).toBe('T(a green meadow)');
    expect(calls.filter((c) => pathOf(c) === '/api/advanced-model/translate')).toHaveLength(1);
  });

  it('says the caption is being translated until the translation arrives, never "unavailable" meanwhile', async () => {
    await i18n.changeLanguage('zh-CN');
    let reply!: (r: Response) => void;
    server();
    const base = globalThis.fetch;
    vi.stubGlobal('fetch', (u: RequestInfo | URL, init?: RequestInit) =>
      String(u).endsWith('/api/advanced-model/translate') ? new Promise<Response>((r) => (reply = r)) : base(u, init),
    );
    show([item(1)]);
    await settle();
    expect(screen.getByText('正在翻译…')).toBeTruthy();
    expect(screen.queryByText(/翻译不可用/)).toBeNull();
    expect(screen.getByTestId('lightbox-caption').textContent).toBe('a green meadow');
    await act(async () => {
      reply(json({ translation: '绿色草地' }));
      await flush(40);
    });
    expect(screen.queryByText('正在翻译…')).toBeNull();
    expect(screen.getByTestId('lightbox-caption').textContent).toBe('绿色草地');
  });

  it.each([
    ['an HTTP error', () => json({ error: 'model off' }, 503)],
    ['an answer without text', () => json({ translation: '' })],
    ['a non-object answer', () => json(['x'])],
  ])('keeps the English caption when translation fails with %s', async (_name, translate) => {
    await i18n.changeLanguage('zh-TW');
    server({ translate });
    show([item(1)]);
    await settle();
    expect(screen.getByTestId('lightbox-caption').textContent).toBe('a green meadow');
    expect(screen.getByText(/翻譯無法使用/)).toBeTruthy();
    expect(console.warn).toHaveBeenCalledWith('[TRANSLATE] Caption translation failed:', expect.any(String));
    expect(translationCache.size).toBe(0);
    fireEvent.click(screen.getByText('前往 設定 → AI 模型'));
    expect(screen.getByTestId('where').textContent).toMatch(/^\/settings\?tab=models&scrollTo=load-model&_t=\d+$/);
  });

  it('a Chinese question in a zh-CN interface asks for a Chinese answer and is not translated', async () => {
    await i18n.changeLanguage('zh-CN');
    const { calls } = server({ caption: () => json({ caption: null }), qa: () => json({ answer: '这是草地。' }) });
    show([item(5)]);
    await settle();
    await ask('  这是什么？ ');
    const qa = calls.filter((c) => pathOf(c) === '/api/chat/photo-qa');
    expect(qa.map(bodyOf)).toEqual([{ fileId: 5, question: '这是什么？\n\nRespond in Simplified Chinese.' }]);
    expect(calls.filter((c) => pathOf(c) === '/api/advanced-model/translate')).toHaveLength(0);
    expect(screen.getByTestId('qa-answer-text').textContent).toBe('这是草地。');
    expect(screen.queryByTestId('translation-toggle')).toBeNull();
    expect(screen.getByRole('tab', { name: '回答（1）' })).toBeTruthy();
  });

  it('a Chinese question in an English interface is sent in its English translation', async () => {
    const { calls } = server({ translate: () => json({ translation: 'What is this?' }) });
    show([item(1)]);
    await settle();
    await ask('这是什么？');
    const translateCall = calls.find((c) => pathOf(c) === '/api/advanced-model/translate')!;
    expect(bodyOf(translateCall)).toEqual({ text: '这是什么？', targetLanguage: 'en' });
    expect(bodyOf(calls.find((c) => pathOf(c) === '/api/chat/photo-qa')!)).toEqual({ fileId: 1, question: 'What is this?' });
    expect(screen.getByText('Searched as: What is this?')).toBeTruthy();
    expect(screen.getByText('Q: 这是什么？')).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Answer' }).getAttribute('aria-selected')).toBe('true');
  });

  it('sends the original question when its translation fails', async () => {
    const { calls } = server({ translate: () => json({ error: 'x' }, 500) });
    show([item(1)]);
    await settle();
    await ask('这是什么？');
    expect(bodyOf(calls.find((c) => pathOf(c) === '/api/chat/photo-qa')!).question).toBe('这是什么？');
    expect(screen.queryByText(/Searched as/)).toBeNull();
    expect(console.warn).toHaveBeenCalledWith('[TRANSLATE] Q&A question translation failed, using original:', expect.any(String));
  });

  it('in zh-TW an English question goes unchanged and its answer is translated, the second time from the cache', async () => {
    await i18n.changeLanguage('zh-TW');
    const { calls } = server({ caption: () => json({ caption: null }) });
    show([item(1)]);
    await settle();
    await ask('what is it');
    expect(bodyOf(calls.find((c) => pathOf(c) === '/api/chat/photo-qa')!).question).toBe('what is it');
    expect(screen.getByTestId('qa-answer-text').textContent).toBe('T(It is a meadow.)');
    await ask('and again');
    expect(screen.getAllByTestId('qa-entry')).toHaveLength(2);
    expect(screen.getAllByTestId('qa-entry')[0]!.textContent).toContain('and again');
    const translations = calls.filter((c) => pathOf(c) === '/api/advanced-model/translate').map(bodyOf);
    expect(translations).toEqual([{ text: 'It is a meadow.', targetLanguage: 'zh-TW' }]);
    fireEvent.click(screen.getAllByText('顯示原文')[0]!);
    expect(screen.getAllByTestId('qa-answer-text')[0]!.textContent).toBe('It is a meadow.');
    expect(screen.getAllByTestId('qa-answer-text')[1]!.textContent).toBe('T(It is a meadow.)');
  });

  it('shows a pending answer while asking, then the answer', async () => {
    let answer!: (r: Response) => void;
    server({ caption: () => json({ caption: null }), qa: undefined });
    const base = globalThis.fetch;
    vi.stubGlobal('fetch', (u: RequestInfo | URL, init?: RequestInit) =>
      String(u).endsWith('/api/chat/photo-qa') ? new Promise<Response>((r) => (answer = r)) : base(u, init),
    );
    show([item(1)]);
    await settle();
    await ask('what');
    expect(screen.getByText('Thinking — this may take 30-90 seconds…')).toBeTruthy();
    expect(screen.getByText('AI is analyzing the photo — this may take 30-90 seconds on 8 GB RAM…')).toBeTruthy();
    expect((screen.getByTestId('qa-ask') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId('qa-input') as HTMLInputElement).value).toBe('');
    await act(async () => {
      answer(json({ answer: 'Grass.' }));
      await flush(40);
    });
    expect(screen.getByTestId('qa-answer-text').textContent).toBe('Grass.');
    expect(screen.queryByText(/Thinking/)).toBeNull();
  });

  it('keeps Left and Right inside the question box; Escape still reaches the page', async () => {
    server();
    show([item(1), item(2), item(3)], 1);
    await settle();
    const seen: string[] = [];
    const onKey = (e: KeyboardEvent) => seen.push(e.key);
    window.addEventListener('keydown', onKey);
    try {
      const input = screen.getByTestId('qa-input');
      for (const key of ['ArrowLeft', 'ArrowRight', 'Escape']) fireEvent.keyDown(input, { key });
      fireEvent.keyDown(screen.getByTestId('lightbox-content'), { key: 'ArrowRight' });
    } finally {
      window.removeEventListener('keydown', onKey);
    }
    expect(seen).toEqual(['Escape', 'ArrowRight']);
  });

  it('ignores an empty question', async () => {
    const { calls } = server();
    show([item(1)]);
    await settle();
    await ask('   ');
    expect(calls.filter((c) => pathOf(c) === '/api/chat/photo-qa')).toHaveLength(0);
    expect(screen.queryByRole('tab')).toBeNull();
  });

  it.each([
    ['503 not loaded', () => json({ error: 'The advanced model is not loaded.' }, 503), 'The advanced model is not loaded.', true],
    ['500 plain text', () => new Response('internal', { status: 500 }), 'internal', false],
    ['answer missing', () => json({ reply: 'x' }), NO_ANSWER_TEXT, false],
    ['answer not a text', () => json({ answer: 12 }), NO_ANSWER_TEXT, false],
    ['not JSON at all', () => new Response('<html>', { status: 200 }), null, false],
  ])('a failed question (%s) removes the pending entry and shows the error', async (_name, qa, message, modelsButton) => {
    server({ caption: () => json({ caption: null }), qa });
    show([item(1)]);
    await settle();
    await ask('what');
    expect(screen.queryByTestId('qa-entry')).toBeNull();
    const error = screen.getByTestId('qa-error');
    if (message !== null) expect(error.textContent).toContain(message);
    expect(screen.queryByText('Go to Settings → AI Models') !== null).toBe(modelsButton);
    expect((screen.getByTestId('qa-ask') as HTMLButtonElement).textContent).toBe('Ask');
  });

  it('drops a question answer that arrives after the file was left', async () => {
    let answer!: (r: Response) => void;
    server();
    const base = globalThis.fetch;
    vi.stubGlobal('fetch', (u: RequestInfo | URL, init?: RequestInit) =>
      String(u).endsWith('/api/chat/photo-qa') ? new Promise<Response>((r) => (answer = r)) : base(u, init),
    );
    const { view } = show([item(1)]);
    await settle();
    await ask('what');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    view.unmount();
    await act(async () => {
      answer(json({ answer: 'late' }));
      await flush(40);
    });
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('stepping past the last loaded file', () => {
  /**
   * The library's pager as the page has it: one request at a time, the failure of the next
   * page kept until the next try, which clears it. `nextPage` answers each request.
   */
  function SteppingLightbox({ nextPage }: { nextPage: () => Promise<number[]> }) {
    const [ids, setIds] = useState([1, 2]);
    const [openId, setOpenId] = useState<number | null>(2);
    const [loading, setLoading] = useState(false);
    const [moreError, setMoreError] = useState<string | null>(null);
    const loadMore = () => {
      if (loading) return;
      setLoading(true);
      setMoreError(null);
      nextPage().then(
        (more) => {
          setIds((now) => [...now, ...more]);
          setLoading(false);
        },
        (e: Error) => {
          setMoreError(e.message);
          setLoading(false);
        },
      );
    };
    const lightbox = useLightboxStepping({ openId, setOpenId, ids, loading, moreAvailable: true, loadMore, moreError });
    if (lightbox.index === null || lightbox.index < 0) return null;
    return (
      <MemoryRouter>
        <Lightbox
          files={ids.map((id) => item(id))}
          index={lightbox.index}
          gemmaEnabled={false}
          hasMore
          onClose={lightbox.close}
          onPrev={lightbox.prev}
          onNext={lightbox.next}
          pastEndFailure={lightbox.pastEndFailure}
        />
      </MemoryRouter>
    );
  }

  it('a refused next page is said in the lightbox; pressing on asks no more, Try again does and steps on', async () => {
    server();
    const answers: (() => Promise<number[]>)[] = [() => Promise.reject(new Error('HTTP 500')), () => Promise.resolve([3])];
    let requests = 0;
    render(<SteppingLightbox nextPage={() => answers[requests++]!()} />);
    await settle();
    const next = screen.getByRole('button', { name: 'Next' });
    fireEvent.click(next);
    await settle();
    expect(requests).toBe(1);
    expect(screen.getByTestId('lightbox-more-failed').textContent).toBe('More files could not be loaded: HTTP 500Try again');
    expect(screen.getByTestId('lightbox-facts').textContent).toContain('IMG_2.jpg');

    for (let i = 0; i < 3; i++) fireEvent.click(next);
    await settle();
    expect(requests).toBe(1);
    expect(screen.getByRole('alert').textContent).toContain('HTTP 500');

    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(document.activeElement).toBe(next);
    await settle();
    expect(requests).toBe(2);
    expect(screen.getByTestId('lightbox-facts').textContent).toContain('IMG_3.jpg');
    expect(screen.queryByTestId('lightbox-more-failed')).toBeNull();
  });

  it('says nothing before the user steps past the end, and forgets it once they step back', async () => {
    server();
    let requests = 0;
    render(<SteppingLightbox nextPage={() => (requests++, Promise.reject(new Error('HTTP 503')))} />);
    await settle();
    expect(screen.queryByTestId('lightbox-more-failed')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await settle();
    expect(screen.getByTestId('lightbox-more-failed')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Previous' }));
    await settle();
    expect(screen.queryByTestId('lightbox-more-failed')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await settle();
    expect(screen.queryByTestId('lightbox-more-failed')).toBeNull();
    expect(requests).toBe(1);
  });
});
