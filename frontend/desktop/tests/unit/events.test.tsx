import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initApiPort, initApiToken, resetApiClientForTests } from '../../src/api/client';
import {
  connectServerEvents,
  dispatchServerEvent,
  parseServerEventMessage,
  resetServerEventsForTests,
  subscribeServerEvent,
  useServerEvent,
  useServerEventHandler,
  TICKET_REQUEST_MS,
} from '../../src/api/events';
import { FakeWebSocket, flush, installShell, json, neverAnswers, removeShell, stubFetch } from './helpers';

let ticketNo: number;

beforeEach(async () => {
  vi.useFakeTimers();
  resetApiClientForTests();
  resetServerEventsForTests();
  FakeWebSocket.instances = [];
  vi.stubGlobal('WebSocket', FakeWebSocket);
  ticketNo = 0;
  installShell({ get_api_token: () => 'tok', get_backend_port: () => 7840 });
  stubFetch(() => json({ ticket: `t/${++ticketNo}+=` }));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  await initApiPort();
  await initApiToken();
});

afterEach(() => {
  resetServerEventsForTests();
  removeShell();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const sockets = () => FakeWebSocket.instances;

describe('connectServerEvents', () => {
  it('opens one socket under concurrent connects, with the ticket encoded', async () => {
    await Promise.all([connectServerEvents(), connectServerEvents(), connectServerEvents()]);
    await connectServerEvents();
    expect(sockets()).toHaveLength(1);
    expect(sockets()[0]!.url).toBe('ws://127.0.0.1:7840/ws?ticket=t%2F1%2B%3D');
  });

  it('raises ws:reconnected on every open and reconnects 5 s after a close with a new ticket', async () => {
    const opened: unknown[] = [];
    subscribeServerEvent('ws:reconnected', (p) => opened.push(p));
    await connectServerEvents();
    sockets()[0]!.open();
    expect(opened).toEqual([Date.now()]);

    sockets()[0]!.serverClose();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(sockets()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets()).toHaveLength(2);
    expect(sockets()[1]!.url).toContain('ticket=t%2F2%2B%3D');
    sockets()[1]!.open();
    expect(opened).toHaveLength(2);
  });

  it('keeps retrying every 5 s while the ticket request fails', async () => {
    const { calls } = stubFetch(() => Promise.reject(new TypeError('Failed to fetch')));
    await connectServerEvents();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(calls).toHaveLength(4);
    expect(sockets()).toHaveLength(0);
    expect(console.warn).toHaveBeenCalledWith('[WS] Connection attempt failed (will retry in 5s):', 'Failed to fetch');
  });

  it('a ticket request the server never answers is given up, aborted and retried like a failed connect', async () => {
    let answer = true;
    const { calls } = stubFetch((req) => (answer ? json({ ticket: 'late' }) : neverAnswers(req)));
    answer = false;
    void connectServerEvents();
    await vi.advanceTimersByTimeAsync(TICKET_REQUEST_MS - 1);
    expect(calls).toHaveLength(1);
    expect(calls[0]!.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls[0]!.signal?.aborted).toBe(true);
    answer = true;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(calls).toHaveLength(2);
    expect(sockets()).toHaveLength(1);
  });

  it.each([
    ['a 403 answer', () => json({ ticket: 'x' }, 403)],
    ['a 500 answer', () => new Response('boom', { status: 500 })],
    ['no ticket', () => json({})],
    ['an empty ticket', () => json({ ticket: '' })],
    ['a numeric ticket', () => json({ ticket: 42 })],
    ['an array', () => json(['t'])],
    ['not JSON', () => new Response('<html>', { status: 200 })],
  ])('opens no socket for %s and retries 5 s later', async (_name, answer) => {
    stubFetch(answer);
    await connectServerEvents();
    expect(sockets()).toHaveLength(0);
    stubFetch(() => json({ ticket: 'good' }));
    await vi.advanceTimersByTimeAsync(5_000);
    expect(sockets()).toHaveLength(1);
  });

  it('opens nothing and schedules nothing without a token', async () => {
    resetApiClientForTests();
    const { calls } = stubFetch(() => json({ ticket: 'x' }));
    await connectServerEvents();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toHaveLength(0);
    expect(sockets()).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a retry timer that fires while a socket is open does nothing', async () => {
    stubFetch((_r, i) => (i === 0 ? new Response('', { status: 500 }) : json({ ticket: 'ok' })));
    await connectServerEvents();
    await connectServerEvents(); // a hook mounting meanwhile
    // the first failure's timer is still pending; a second attempt joined nothing new
    expect(sockets()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(sockets()).toHaveLength(1);
  });
});

describe('messages', () => {
  it.each([
    ['non-text frame', new ArrayBuffer(2)],
    ['invalid JSON', '{"event":'],
    ['JSON null', 'null'],
    ['JSON array', '[{"event":"x"}]'],
    ['JSON number', '42'],
    ['JSON string', '"sync:done"'],
    ['no event', '{"data":1}'],
    ['numeric event', '{"event":7,"data":1}'],
    ['empty event', '{"event":"","data":1}'],
  ])('skips %s', (_name, frame) => {
    expect(() => parseServerEventMessage(frame)).toThrow();
  });

  it('delivers absent data as undefined and keeps dispatching after a bad frame', async () => {
    const got: unknown[] = [];
    subscribeServerEvent('sync:done', (p) => got.push(p));
    await connectServerEvents();
    const ws = sockets()[0]!;
    ws.open();
    ws.receive('not json');
    ws.receive('{"event":"sync:done"}');
    ws.receive('{"event":"sync:done","data":{"filesReceived":3}}');
    expect(got).toEqual([undefined, { filesReceived: 3 }]);
    expect(console.warn).toHaveBeenCalledWith('[WS] Failed to parse message:', expect.any(Error));
  });

  it('one subscriber that throws does not keep the event from the others', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const order: string[] = [];
    subscribeServerEvent('pair:request', () => order.push('a'));
    subscribeServerEvent('pair:request', () => {
      throw new Error('broken view');
    });
    subscribeServerEvent('pair:request', () => order.push('c'));
    dispatchServerEvent('pair:request', {});
    expect(order).toEqual(['a', 'c']);
    expect(error).toHaveBeenCalled();
  });

  it('unsubscribing stops delivery', () => {
    const cb = vi.fn();
    const off = subscribeServerEvent('x', cb);
    off();
    dispatchServerEvent('x', 1);
    expect(cb).not.toHaveBeenCalled();
  });
});

describe('hooks', () => {
  function Latest({ id }: { id: string }) {
    const v = useServerEvent<{ n: number }>('sync:done');
    return <span data-testid={id}>{v ? v.n : 'none'}</span>;
  }

  it('two components get the same payload; unmounting one leaves the other', async () => {
    const a = render(<Latest id="a" />);
    const b = render(<Latest id="b" />);
    await act(async () => {
      await flush();
    });
    expect(sockets()).toHaveLength(1);
    act(() => dispatchServerEvent('sync:done', { n: 1 }));
    expect(a.getByTestId('a').textContent).toBe('1');
    expect(b.getByTestId('b').textContent).toBe('1');
    a.unmount();
    act(() => dispatchServerEvent('sync:done', { n: 2 }));
    expect(b.getByTestId('b').textContent).toBe('2');
  });

  it('the handler hook calls the latest handler once per event', async () => {
    const seen: string[] = [];
    function H({ tag }: { tag: string }) {
      useServerEventHandler('sync:paused', () => seen.push(tag));
      return null;
    }
    const r = render(<H tag="first" />);
    r.rerender(<H tag="second" />);
    act(() => dispatchServerEvent('sync:paused', null));
    act(() => dispatchServerEvent('sync:paused', null));
    expect(seen).toEqual(['second', 'second']);
    r.unmount();
    act(() => dispatchServerEvent('sync:paused', null));
    expect(seen).toHaveLength(2);
  });
});
