import { callShell, isInShell } from '../shell/bridge';

export const DEFAULT_PORT = 7826;

// Only used for a page opened in a plain browser during development.
const DEV_PLACEHOLDER_TOKEN = 'outside-shell-dev-token';

let token: string | null = null;
let port: number = DEFAULT_PORT;

const TOKEN_FREE_EXACT = new Set(['/api/status', '/api/ws-ticket', '/api/system/capabilities']);
const TOKEN_FREE_PREFIXES = ['/api/thumbnail/', '/api/face-crop/', '/api/pair/request', '/api/pair/status', '/api/pair/cancel'];
const MUTATING = new Set(['POST', 'PUT', 'DELETE', 'PATCH']);

function devToken(): string | undefined {
  const v = import.meta.env.VITE_TOVRIN_DEV_TOKEN as string | undefined;
  return v ? String(v) : undefined;
}

function devPort(): number | undefined {
  const v = import.meta.env.VITE_TOVRIN_DEV_PORT as string | undefined;
  const n = v ? Number(v) : NaN;
  return Number.isInteger(n) && n > 0 && n < 65536 ? n : undefined;
}

export async function initApiToken(): Promise<void> {
  if (isInShell()) {
    const answer = await callShell('get_api_token');
    token = typeof answer === 'string' && answer.length > 0 ? answer : null;
    return;
  }
  token = devToken() ?? DEV_PLACEHOLDER_TOKEN;
  console.warn('[API] running outside the Tovrin shell; using the development token');
}

/** The server's port as the shell reads it now (7826 when it cannot say); outside the shell, the development port or the current one. */
export async function readServerPort(): Promise<number> {
  if (isInShell()) {
    try {
      const answer = await callShell('get_backend_port');
      const n = typeof answer === 'number' ? answer : Number(answer);
      return Number.isInteger(n) && n > 0 && n < 65536 ? n : DEFAULT_PORT;
    } catch {
      return DEFAULT_PORT;
    }
  }
  return devPort() ?? port;
}

export async function initApiPort(): Promise<void> {
  port = await readServerPort();
}

/** Points every later request at `next` (a server that came back on another port); true when it changed. */
export function setApiPort(next: number): boolean {
  if (next === port) return false;
  port = next;
  return true;
}

export function getApiToken(): string | null {
  return token;
}

export function getApiPort(): number {
  return port;
}

export function apiBase(): string {
  return `http://127.0.0.1:${port}`;
}

function pathPart(path: string): string {
  try {
    if (/^[a-z][a-z0-9+.-]*:\/\//i.test(path)) return new URL(path).pathname;
  } catch {
    // fall through: treat it as a plain path
  }
  const q = path.indexOf('?');
  return q === -1 ? path : path.slice(0, q);
}

export function isTokenFreePath(path: string): boolean {
  const p = pathPart(path);
  return TOKEN_FREE_EXACT.has(p) || TOKEN_FREE_PREFIXES.some((prefix) => p.startsWith(prefix));
}

export function isMutatingMethod(method: string | undefined): boolean {
  return typeof method === 'string' && MUTATING.has(method.toUpperCase());
}

function newNonce(): string {
  return crypto.randomUUID();
}

export function buildApiHeaders(options: RequestInit = {}): Headers {
  const headers = new Headers(options.headers);
  if (token) headers.set('X-Tovrin-Token', token);
  if (typeof options.body === 'string' && !headers.has('Content-Type')) {
    headers.set('Content-Type', 'application/json');
  }
  if (isMutatingMethod(options.method)) headers.set('X-Tovrin-Nonce', newNonce());
  return headers;
}

function send(path: string, options: RequestInit): Promise<Response> {
  return fetch(`${apiBase()}${path}`, { ...options, headers: buildApiHeaders(options) });
}

export async function apiFetch(path: string, options: RequestInit = {}): Promise<Response> {
  const needsToken = !isTokenFreePath(path);
  if (!token && needsToken) await initApiToken();
  if (!token && needsToken) throw new Error('API token not initialized. Call initApiToken() first.');

  const first = await send(path, options);
  if (first.status !== 403) return first;

  try {
    await initApiToken();
  } catch (e) {
    console.warn('[API] token re-init failed:', e instanceof Error ? e.message : String(e));
    return first;
  }
  // Headers are built again: the new token and a fresh nonce.
  return send(path, options);
}

export class ApiError extends Error {
  readonly status: number;
  readonly body: string;
  constructor(status: number, body: string) {
    super(`API error ${status}: ${body}`);
    this.name = 'ApiError';
    this.status = status;
    this.body = body;
  }
}

/** The response when its status is 2xx; else fails with ApiError carrying the body text. */
export async function failUnlessOk(res: Response): Promise<Response> {
  if (res.ok) return res;
  let body = '';
  try {
    body = await res.text();
  } catch {
    body = '';
  }
  throw new ApiError(res.status, body);
}

export async function apiJson<T = unknown>(path: string, options: RequestInit = {}): Promise<T> {
  const res = await failUnlessOk(await apiFetch(path, options));
  return (await res.json()) as T;
}

export function thumbnailUrl(fileId: number | string, version?: number | null): string {
  const base = `${apiBase()}/api/thumbnail/${encodeURIComponent(String(fileId))}`;
  return typeof version === 'number' && Number.isFinite(version) ? `${base}?v=${Math.floor(version)}` : base;
}

export function mediaUrl(fileId: number | string): string {
  const base = `${apiBase()}/api/media/${encodeURIComponent(String(fileId))}`;
  return token ? `${base}?token=${encodeURIComponent(token)}` : base;
}

/** Test hook: back to the state of a freshly loaded page. */
export function resetApiClientForTests(): void {
  token = null;
  port = DEFAULT_PORT;
}
