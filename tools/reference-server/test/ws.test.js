// Ticket flow and the event stream.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { TicketStore } from '../src/events.js';
import { TOKEN, call, startInProcess } from './helpers.js';

async function ticketFor(port) {
  const r = await call(port, 'GET', '/api/ws-ticket');
  assert.equal(r.status, 200);
  return r.json().ticket;
}

/** Opens /ws; answers {socket, next()} where next() gives the following message, or the refusal status. */
function open(port, ticket, headers = {}) {
  return new Promise((resolve) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/ws?ticket=${ticket}`, { headers });
    const queue = [];
    const waiters = [];
    socket.on('message', (data) => {
      const msg = JSON.parse(data.toString());
      const w = waiters.shift();
      if (w) w(msg);
      else queue.push(msg);
    });
    socket.on('open', () => resolve({ socket, next: () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((r) => waiters.push(r))) }));
    socket.on('unexpected-response', (_req, res) => resolve({ refused: res.statusCode }));
    socket.on('error', () => {});
  });
}

test('a ticket opens the stream once; events arrive as {event, data}', async (t) => {
  const { port, app } = await startInProcess(t, { now: () => 1234 });
  const ticket = await ticketFor(port);
  assert.match(ticket, /^[A-Za-z0-9_-]{32}$/, 'safe in a query without encoding');

  const ws = await open(port, ticket);
  t.after(() => ws.socket.close());
  assert.deepEqual(await ws.next(), { event: 'connected', data: { serverTime: 1234 } });

  assert.equal(app.hub.broadcast('sync:done', { deviceId: 'd-1', filesReceived: 3 }), 1);
  assert.deepEqual(await ws.next(), { event: 'sync:done', data: { deviceId: 'd-1', filesReceived: 3 } });
  app.hub.broadcast('ingestion:idle');
  assert.deepEqual(await ws.next(), { event: 'ingestion:idle' }, 'no data key for an event without payload');

  assert.deepEqual(await open(port, ticket), { refused: 403 }, 'a used ticket');
});

test('the upgrade is refused without a valid ticket or from a foreign origin', async (t) => {
  const { port } = await startInProcess(t);
  assert.deepEqual(await open(port, 'made-up'), { refused: 403 });
  assert.deepEqual(await open(port, ''), { refused: 403 });
  assert.deepEqual(await open(port, await ticketFor(port), { Origin: 'https://example.com' }), { refused: 403 });
  for (const origin of ['tovrin://localhost', 'http://127.0.0.1:5173']) {
    const ws = await open(port, await ticketFor(port), { Origin: origin });
    assert.ok(ws.socket, origin);
    ws.socket.close();
  }
});

test('tickets expire after 30 s and are used once', () => {
  let now = 1_000_000;
  const store = new TicketStore({ now: () => now });
  const early = store.issue();
  const late = store.issue();
  const reused = store.issue();
  now += 29_999;
  assert.equal(store.redeem(early), true);
  assert.equal(store.redeem(early), false);
  assert.equal(store.redeem(reused), true);
  now += 1;
  assert.equal(store.redeem(late), false);
  assert.equal(store.tickets.size, 0);
});

test('control emit reaches every open socket', async (t) => {
  const { port } = await startInProcess(t, { control: true });
  const a = await open(port, await ticketFor(port));
  const b = await open(port, await ticketFor(port));
  t.after(() => [a, b].forEach((w) => w.socket.close()));
  await a.next();
  await b.next();
  const r = await call(port, 'POST', '/__control/emit', { token: TOKEN, nonce: 'e-1', body: { event: 'pair:request', data: { id: 'r-1', deviceName: 'Tab' } } });
  assert.deepEqual(r.json(), { delivered: 2 });
  for (const w of [a, b]) assert.deepEqual(await w.next(), { event: 'pair:request', data: { id: 'r-1', deviceName: 'Tab' } });
});
