import { act, render, screen } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../src/api/client';
import { errorText, request, requestJson, requestOk, UnreadableAnswerError } from '../../src/api/request';
import { failureLine } from '../../src/api/errorText';
import i18n from '../../src/i18n';
import { TimeLimitError } from '../../src/api/timeLimit';
import { useAction, useLatest } from '../../src/api/useRequest';
import { useServerRead } from '../../src/api/useServerRead';
import { dispatchServerEvent } from '../../src/api/events';
import { deferred, type Deferred, freshServerClient, installShell, json, neverAnswers, removeShell, restoreTestEnv, settle, stubFetch, tick } from './helpers';

beforeEach(() => {
  freshServerClient();
  installShell({ get_api_token: () => 'tok' });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  removeShell();
  restoreTestEnv();
  await i18n.changeLanguage('en');
});

describe('error texts a person can read', () => {
  it.each([
    ['the error field', 409, '{"error":"Name already taken"}', 'Name already taken'],
    ['the message field', 400, '{"message":"Port must be a whole number from 7826 to 7836"}', 'Port must be a whole number from 7826 to 7836'],
    ['a nested error message', 500, '{"error":{"message":"out of memory"}}', 'out of memory'],
    ['an empty body', 500, '', 'HTTP 500'],
    ['a blank body', 404, '  \n', 'HTTP 404'],
    ['JSON without a text', 502, '{"ok":false}', 'HTTP 502'],
    ['an empty error field', 409, '{"error":""}', 'HTTP 409'],
    ['plain text', 503, 'model busy', 'model busy'],
    ['a markup page', 502, '<html><body>Bad gateway</body></html>', 'HTTP 502'],
  ])('%s', async (_name, status, body, shown) => {
    stubFetch(() => new Response(body, { status }));
    const failure = await requestJson('/api/x').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(errorText(failure)).toBe(shown);
  });

  it('a very long server text is cut short; other failures keep their own message', () => {
    const long = errorText(new ApiError(500, JSON.stringify({ error: 'x'.repeat(500) })));
    expect(Array.from(long)).toHaveLength(200);
    expect(long.endsWith('…')).toBe(true);
    expect(errorText(new Error('API error 409: {"error":"taken"}'))).toBe('taken');
    expect(errorText(new TypeError('Failed to fetch'))).toBe('The server could not be reached');
    expect(errorText(new TypeError('Load failed'))).toBe('The server could not be reached');
    expect(errorText(new Error('disk full'))).toBe('disk full');
    expect(errorText(new TimeLimitError(30_000))).toBe('The server did not answer within 30 s');
  });
});

describe('failure lines in the window language', () => {
  afterEach(() => i18n.changeLanguage('en'));
  // A Chinese window never shows a bare status or the server's English words alone.
  it.each([
    ['zh-CN', 'load', new ApiError(503, ''), '无法加载：服务器返回 HTTP 503'],
    ['zh-CN', 'load', new ApiError(500, '{"error":"database is locked"}'), '无法加载：database is locked'],
    ['zh-TW', 'save', new ApiError(502, '<html>Bad gateway</html>'), '無法儲存：伺服器回傳 HTTP 502'],
    ['zh-CN', 'save', new TypeError('Load failed'), '无法保存：无法连接到服务器'],
    ['en', 'load', new ApiError(503, ''), 'Could not load: HTTP 503'],
  ] as const)('%s %s %#', async (lng, what, error, line) => {
    await i18n.changeLanguage(lng);
    expect(failureLine(what, error)).toBe(line);
  });
});

describe('request, requestJson, requestOk', () => {
  it('a 2xx answer that is not JSON fails as unreadable, not as an empty result', async () => {
    stubFetch(() => new Response('<html>', { status: 200 }));
    await expect(requestJson('/api/x')).rejects.toBeInstanceOf(UnreadableAnswerError);
  });

  it('requestOk and request check the status; requestOk ignores the body', async () => {
    stubFetch((req) => (req.url.endsWith('/ok') ? new Response(null, { status: 204 }) : new Response('{"error":"gone"}', { status: 404 })));
    await expect(requestOk('/api/ok', { method: 'DELETE' })).resolves.toBeUndefined();
    await expect(requestOk('/api/no', { method: 'DELETE' })).rejects.toBeInstanceOf(ApiError);
    await expect(request('/api/no')).rejects.toBeInstanceOf(ApiError);
    expect((await request('/api/ok')).status).toBe(204);
  });

  it.each([
    ['a limit of its own', (o: { signal?: AbortSignal }) => requestJson('/api/slow', { timeLimitMs: 5_000, ...o }), 5_000, false],
    ['the default limit', (o: { signal?: AbortSignal }) => requestOk('/api/slow', o), 30_000, false],
    ["the caller's signal as well", (o: { signal?: AbortSignal }) => requestJson('/api/slow', { timeLimitMs: 5_000, ...o }), 5_000, true],
  ])('a server that never answers fails at the time limit and the fetch is aborted: %s', async (_name, send, limit, withSignal) => {
    vi.useFakeTimers();
    const { calls } = stubFetch(neverAnswers);
    const caller = new AbortController();
    const result = send(withSignal ? { signal: caller.signal } : {}).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(limit - 1);
    expect(calls[0]!.signal!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBeInstanceOf(TimeLimitError);
    expect(calls[0]!.signal!.aborted).toBe(true);
    expect(caller.signal.aborted).toBe(false);
  });

  it("the caller's abort ends the request", async () => {
    const { calls } = stubFetch(neverAnswers);
    const controller = new AbortController();
    const result = requestJson('/api/slow', { signal: controller.signal }).catch((e: unknown) => e);
    await settle();
    controller.abort();
    expect(calls[0]!.signal!.aborted).toBe(true);
    expect(await result).toMatchObject({ name: 'AbortError' });
  });
});

function LatestProbe({ path }: { path: string }) {
  const latest = useLatest('[test] read failed:');
  const [text, setText] = useState('loading');
  useEffect(() => {
    void latest.run((signal) => requestJson<{ v: string }>(path, { signal }), {
      ok: (body) => setText(`value ${body.v}`),
      fail: (reason) => setText(`failed ${reason}`),
    });
  }, [path, latest]);
  return <p>{text}</p>;
}

describe('useLatest', () => {
  // [the newer read's answer, the older one's late answer, what shows throughout]
  it.each([
    ['an answer', () => json({ v: 'b' }), () => json({ v: 'a' }), 'value b'],
    ['a failure (the newest shows with the server text)', () => new Response('{"error":"index busy"}', { status: 503 }), () => new Response('', { status: 500 }), 'failed index busy'],
  ])('an older read that ends after a newer one is dropped: %s', async (_what, newer, older, shown) => {
    const slow = deferred<Response>();
    stubFetch((req) => (req.url.endsWith('/a') ? slow.promise : newer()));
    const view = render(<LatestProbe path="/api/a" />);
    view.rerender(<LatestProbe path="/api/b" />);
    await settle();
    expect(screen.getByText(shown)).toBeTruthy();
    slow.resolve(older());
    await settle();
    expect(screen.getByText(shown)).toBeTruthy();
  });

  it('a newer run aborts the older request; unmount aborts the newest', async () => {
    const { calls } = stubFetch(neverAnswers);
    const view = render(<LatestProbe path="/api/a" />);
    await settle();
    view.rerender(<LatestProbe path="/api/b" />);
    await settle();
    expect(calls.map((c) => c.signal!.aborted)).toEqual([true, false]);
    view.unmount();
    expect(calls[1]!.signal!.aborted).toBe(true);
  });
});

describe('useServerRead', () => {
  it('reads at mount and on a reconnect; a read a poll asked for ends with the poll, unless a newer read replaced it', async () => {
    const answers: Deferred<string>[] = [];
    const signals: AbortSignal[] = [];
    const shown: string[] = [];
    let read!: ReturnType<typeof useServerRead<string>>;
    function Reader() {
      read = useServerRead(
        '[test] setting read failed:',
        (signal) => {
          signals.push(signal);
          const d = deferred<string>();
          answers.push(d);
          return d.promise;
        },
        { ok: (v) => shown.push(v) },
      );
      return null;
    }
    render(<Reader />);
    await act(async () => {
      dispatchServerEvent('ws:reconnected', 1);
      await settle();
    });
    expect(signals.map((s) => s.aborted)).toEqual([true, false]);
    answers[1]!.resolve('after reconnect');
    await act(() => settle());

    const poll = new AbortController();
    void read.reload({ ok: (v) => shown.push(`poll ${v}`) }, poll.signal);
    poll.abort();
    answers[2]!.resolve('late');
    await act(() => settle());
    const later = new AbortController();
    void read.reload({ ok: (v) => shown.push(`poll ${v}`) }, later.signal);
    void read.reload();
    later.abort();
    answers[4]!.resolve('newest');
    await act(() => settle());
    expect({ shown, aborted: signals.map((s) => s.aborted) }).toEqual({ shown: ['after reconnect', 'newest'], aborted: [true, false, true, true, false] });
  });
});

type LatestHandle = ReturnType<typeof useLatest>;

function LatestHolder({ into }: { into: (latest: LatestHandle) => void }) {
  into(useLatest('[test] list failed:'));
  return null;
}

describe('useLatest: work that follows the newest run', () => {
  const hold = () => {
    let latest: LatestHandle | null = null;
    const view = render(<LatestHolder into={(l) => (latest = l)} />);
    return { latest: () => latest!, view };
  };

  it('a follower runs beside the run it follows; a newer run drops and aborts both, and the mark taken before it', async () => {
    const { calls } = stubFetch(neverAnswers);
    const { latest } = hold();
    const applied: string[] = [];
    const first = latest().run((signal) => requestJson('/api/first', { signal }), { ok: () => applied.push('first') });
    const seen = latest().mark();
    const next = latest().follow((signal) => requestJson('/api/next', { signal }), { ok: () => applied.push('next') });
    await settle();
    expect(calls.map((c) => c.signal!.aborted)).toEqual([false, false]);
    expect(latest().isCurrent(seen)).toBe(true);
    void latest().run((signal) => requestJson('/api/newer', { signal }));
    await settle();
    expect(calls.map((c) => c.signal!.aborted)).toEqual([true, true, false]);
    expect(latest().isCurrent(seen)).toBe(false);
    expect(await first).toBe(false);
    expect(await next).toBe(false);
    expect(applied).toEqual([]);
  });

  it('a follower after its run has ended is still dropped by the next run, and applied when none came', async () => {
    const slow = deferred<Response>();
    const { calls } = stubFetch((req) => (req.url.endsWith('/late') ? slow.promise : json({ v: 'x' })));
    const { latest, view } = hold();
    const applied: string[] = [];
    expect(await latest().run((signal) => requestJson('/api/first', { signal }), { ok: () => applied.push('first') })).toBe(true);
    expect(await latest().follow((signal) => requestJson('/api/page2', { signal }), { ok: () => applied.push('page2') })).toBe(true);
    const late = latest().follow((signal) => requestJson('/api/late', { signal }), { ok: () => applied.push('late') });
    await settle();
    void latest().run((signal) => requestJson('/api/newer', { signal }), { ok: () => applied.push('newer') });
    await settle();
    expect(calls[2]!.signal!.aborted).toBe(true);
    slow.resolve(json({ v: 'late' }));
    expect(await late).toBe(false);
    expect(applied).toEqual(['first', 'page2', 'newer']);
    const seen = latest().mark();
    view.unmount();
    expect(latest().isCurrent(seen)).toBe(false);
  });
});

function ActionProbe({ onOk }: { onOk: () => void }) {
  const action = useAction('[test] save failed:', (reason) => `Could not save: ${reason}`);
  return (
    <div>
      <button disabled={action.busy} onClick={() => void action.run(() => requestOk('/api/save', { method: 'POST' }), { ok: onOk })}>
        Save
      </button>
      <button onClick={() => void action.run(() => requestOk('/api/save', { method: 'POST' }), { ok: onOk })}>Force</button>
      <button onClick={() => void action.run((signal) => requestOk('/api/long', { method: 'POST', signal }), { ok: onOk })}>Long</button>
      <button onClick={action.cancel}>Stop</button>
      {action.error && <p role="alert">{action.error}</p>}
    </div>
  );
}

// A site's own line, as the sites make it: their view's catalogue, in the window's language.
function SaveProbe() {
  const { t } = useTranslation();
  const action = useAction('[test] save failed:', (error) => t('common:error.saveFailed', { error }));
  return (
    <div>
      <button onClick={() => void action.run(() => requestOk('/api/save', { method: 'POST' }))}>Save</button>
      {action.error && <p role="alert">{action.error}</p>}
    </div>
  );
}

describe('useAction', () => {
  it('a site without describe does not compile: every failure line says what failed', () => {
    const useBare = () =>
      // @ts-expect-error: a bare server reason would be the whole line
      useAction('[test] save failed:');
    expect(useBare).toBeTypeOf('function');
  });

  it('the failure line names what failed in the window\'s language, and follows a language switch', async () => {
    stubFetch(() => new Response('', { status: 503 }));
    render(<SaveProbe />);
    act(() => screen.getByText('Save').click());
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not save: HTTP 503');
    await act(async () => {
      await i18n.changeLanguage('zh-CN');
    });
    expect(screen.getByRole('alert').textContent).toBe('无法保存：服务器返回 HTTP 503');
  });

  it('a second click while the first runs sends nothing; a refusal is said with the server text and nothing is applied', async () => {
    const answer = deferred<Response>();
    const { calls } = stubFetch(() => answer.promise);
    const onOk = vi.fn();
    render(<ActionProbe onOk={onOk} />);
    act(() => screen.getByText('Save').click());
    await settle();
    expect((screen.getByText('Save') as HTMLButtonElement).disabled).toBe(true);
    act(() => screen.getByText('Force').click());
    await settle();
    expect(calls).toHaveLength(1);
    answer.resolve(new Response('{"error":"Name already taken"}', { status: 409 }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not save: Name already taken');
    expect(onOk).not.toHaveBeenCalled();
    expect((screen.getByText('Save') as HTMLButtonElement).disabled).toBe(false);
  });

  it('a success clears the earlier error and applies the result', async () => {
    let status = 500;
    stubFetch(() => new Response('', { status }));
    const onOk = vi.fn();
    render(<ActionProbe onOk={onOk} />);
    act(() => screen.getByText('Save').click());
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not save: HTTP 500');
    status = 200;
    act(() => screen.getByText('Save').click());
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onOk).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['Cancel', (view: ReturnType<typeof render>) => act(() => view.getByText('Stop').click())],
    ['unmount', (view: ReturnType<typeof render>) => view.unmount()],
  ])('%s aborts the request the work carries and frees the action', async (name, end) => {
    const { calls } = stubFetch(neverAnswers);
    const onOk = vi.fn();
    const view = render(<ActionProbe onOk={onOk} />);
    act(() => view.getByText('Long').click());
    await settle();
    expect(calls[0]!.signal?.aborted).toBe(false);
    end(view);
    await settle();
    expect(calls[0]!.signal?.aborted).toBe(true);
    expect(onOk).not.toHaveBeenCalled();
    if (name === 'Cancel') {
      act(() => view.getByText('Save').click());
      await settle();
      expect(calls).toHaveLength(2);
    }
  });

  it('an answer after unmount is not applied', async () => {
    vi.useFakeTimers();
    const answer = deferred<Response>();
    stubFetch(() => answer.promise);
    const onOk = vi.fn();
    const view = render(<ActionProbe onOk={onOk} />);
    act(() => screen.getByText('Save').click());
    view.unmount();
    answer.resolve(new Response('', { status: 200 }));
    await tick(10);
    expect(onOk).not.toHaveBeenCalled();
  });
});
