// Token, nonce and CORS rules of the API.
import { timingSafeEqual } from 'node:crypto';

// The shell's page origin and the interface's dev server.
export const ALLOWED_ORIGINS = new Set(['tovrin://localhost', 'http://127.0.0.1:5173']);
export const ALLOWED_HEADERS = 'X-Tovrin-Token, X-Tovrin-Nonce, Content-Type';
export const ALLOWED_METHODS = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';
export const MUTATING = new Set(['POST', 'PUT', 'PATCH', 'DELETE']);

export function isAllowedOrigin(origin) {
  return typeof origin === 'string' && ALLOWED_ORIGINS.has(origin);
}

export function corsHeaders(origin) {
  return isAllowedOrigin(origin) ? { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' } : { Vary: 'Origin' };
}

export function preflightHeaders(origin) {
  return {
    ...corsHeaders(origin),
    'Access-Control-Allow-Methods': ALLOWED_METHODS,
    'Access-Control-Allow-Headers': ALLOWED_HEADERS,
    'Access-Control-Max-Age': '600',
  };
}

export function tokenMatches(given, token) {
  if (typeof given !== 'string' || given === '') return false;
  const a = Buffer.from(given);
  const b = Buffer.from(token);
  return a.length === b.length && timingSafeEqual(a, b);
}

// Remembers recent nonces so a replayed mutating request is refused.
export class NonceLedger {
  constructor(capacity = 10000) {
    this.capacity = capacity;
    this.seen = new Set();
  }

  /** True when the nonce is new (and remembers it). */
  accept(nonce) {
    if (this.seen.has(nonce)) return false;
    this.seen.add(nonce);
    if (this.seen.size > this.capacity) this.seen.delete(this.seen.values().next().value);
    return true;
  }
}
