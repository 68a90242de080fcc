// Event stream: one-use tickets from /api/ws-ticket open the WebSocket at /ws.
import { randomBytes } from 'node:crypto';
import { WebSocketServer } from 'ws';
import { isAllowedOrigin } from './http/guard.js';

export const TICKET_TTL_MS = 30_000;

export class TicketStore {
  constructor({ ttlMs = TICKET_TTL_MS, now = Date.now } = {}) {
    this.ttlMs = ttlMs;
    this.now = now;
    this.tickets = new Map();
  }

  issue() {
    this.prune();
    // base64url: the client puts the ticket into the query without encoding it.
    const ticket = randomBytes(24).toString('base64url');
    this.tickets.set(ticket, this.now() + this.ttlMs);
    return ticket;
  }

  /** Consumes the ticket; true when it was issued here, unused and not expired. */
  redeem(ticket) {
    const expires = this.tickets.get(ticket);
    if (expires === undefined) return false;
    this.tickets.delete(ticket);
    return this.now() < expires;
  }

  prune() {
    const now = this.now();
    for (const [ticket, expires] of this.tickets) if (now >= expires) this.tickets.delete(ticket);
  }
}

export class EventHub {
  constructor() {
    this.sockets = new Set();
  }

  add(socket) {
    this.sockets.add(socket);
    socket.on('close', () => this.sockets.delete(socket));
  }

  /** Sends {event, data} to every open socket; answers how many got it. */
  broadcast(event, data) {
    const text = JSON.stringify(data === undefined ? { event } : { event, data });
    let sent = 0;
    for (const socket of this.sockets) {
      if (socket.readyState === socket.OPEN) {
        socket.send(text);
        sent++;
      }
    }
    return sent;
  }

  closeAll() {
    for (const socket of this.sockets) socket.terminate();
    this.sockets.clear();
  }
}

function refuse(socket, status, reason) {
  socket.end(`HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

export function attachEventStream(server, { tickets, hub, now = Date.now }) {
  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname !== '/ws') return refuse(socket, 404, 'Not Found');
    // Browsers always send an Origin; other local clients (tests, tools) send none.
    const origin = req.headers.origin;
    if (origin !== undefined && !isAllowedOrigin(origin)) return refuse(socket, 403, 'Forbidden');
    if (!tickets.redeem(url.searchParams.get('ticket') ?? '')) return refuse(socket, 403, 'Forbidden');
    wss.handleUpgrade(req, socket, head, (ws) => {
      hub.add(ws);
      ws.send(JSON.stringify({ event: 'connected', data: { serverTime: now() } }));
    });
  });
  return wss;
}
