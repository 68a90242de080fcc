import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  apiFetch,
  apiJson,
  getApiPort,
  getApiToken,
  initApiPort,
  initApiToken,
  isTokenFreePath,
  mediaUrl,
  resetApiClientForTests,
  thumbnailUrl,
} from '../../src/api/client';
import { errorText } from '../../src/api/errorText';
import { installShell, json, removeShell, stubFetch } from './helpers';

let tokens: string[];

beforeEach(() => {
  resetApiClientForTests();
  tokens = ['tok-1', 'tok-2', 'tok-3'];
  installShell({
    get_api_token: () => tokens.shift() ?? 'tok-last',
    get_backend_port: () => 7830,
  });
});

afterEach(() => {
  removeShell();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('token-free paths', () => {
  it.each([
    ['/api/status', true],
    ['/api/status/more', false],
    ['/api/ws-ticket', true],
    ['/api/system/capabilities', true],
    ['/api/thumbnail/7', true],
    ['/api/thumbnail/7?v=12', true],
    ['/api/thumbnail', false],
    ['/api/thumbnail?x=/api/thumbnail/', false],
    ['/api/face-crop/3', true],
    ['/api/pair/request', true],
    ['/api/pair/status?id=1', true],
    ['/api/pair/cancel', true],
    ['/api/pair/pending', false],
    ['/api/devices', false],
    ['http://127.0.0.1:7826/api/status?x=1', true],
    ['http://127.0.0.1:7826/api/devices', false],
  ])('%s -> %s', (path, free) => {
    expect(isTokenFreePath(path)).toBe(free);
  });
});

describe('headers', () => {
  it('sends a token-free GET without a token and without asking the shell, then with it once known', async () => {
    const { calls } = stubFetch(() => json({ ok: true }));
    await apiFetch('/api/status');
    expect(calls[0]!.headers.has('X-Tovrin-Token')).toBe(false);
    expect(window.__TOVRIN__!.invoke).not.toHaveBeenCalled();
    await initApiToken();
    await apiFetch('/api/status');
    expect(calls[1]!.headers.get('X-Tovrin-Token')).toBe('tok-1');
  });

  it('fetches the token first for a path that needs it and sends it on the base address of the port', async () => {
    const { calls } = stubFetch(() => json({}));
    await initApiPort();
    await apiFetch('/api/devices');
    expect(calls[0]!.url).toBe('http://127.0.0.1:7830/api/devices');
    expect(calls[0]!.headers.get('X-Tovrin-Token')).toBe('tok-1');
  });

  it.each([
    ['POST', true],
    ['post', true],
    ['Put', true],
    ['DELETE', true],
    ['patch', true],
    ['GET', false],
    ['HEAD', false],
    [undefined, false],
  ])('method %s carries a nonce: %s', async (method, hasNonce) => {
    const { calls } = stubFetch(() => json({}));
    await apiFetch('/api/config', { method });
    const nonce = calls[0]!.headers.get('X-Tovrin-Nonce');
    expect(nonce !== null).toBe(hasNonce);
    if (nonce) expect(nonce).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('sets JSON content type for a text body only', async () => {
    const { calls } = stubFetch(() => json({}));
    await apiFetch('/api/config', { method: 'POST', body: '{"a":1}' });
    await apiFetch('/api/upload', { method: 'POST', body: new FormData() });
    await apiFetch('/api/config', { method: 'POST', body: 'x', headers: { 'Content-Type': 'text/plain' } });
    expect(calls[0]!.headers.get('Content-Type')).toBe('application/json');
    expect(calls[1]!.headers.has('Content-Type')).toBe(false);
    expect(calls[2]!.headers.get('Content-Type')).toBe('text/plain');
  });

  it('fails when the shell cannot give a token, with the shell text', async () => {
    installShell({ get_api_token: () => Promise.reject('Cannot read token at /x: gone') });
    stubFetch(() => json({}));
    await expect(apiFetch('/api/devices')).rejects.toBe('Cannot read token at /x: gone');
  });

  it('refuses a path that needs a token when the shell answers an empty one', async () => {
    installShell({ get_api_token: () => '' });
    const { calls } = stubFetch(() => json({}));
    await expect(apiFetch('/api/devices')).rejects.toThrow('API token not initialized. Call initApiToken() first.');
    expect(calls).toHaveLength(0);
  });
});

describe('one retry after 403', () => {
  it('re-reads the token and resends once with a fresh nonce', async () => {
    const { calls } = stubFetch((_req, i) => (i === 0 ? new Response('stale', { status: 403 }) : json({ ok: true })));
    const res = await apiFetch('/api/files/1', { method: 'DELETE' });
    expect(res.status).toBe(200);
    expect(calls).toHaveLength(2);
    expect(calls[0]!.headers.get('X-Tovrin-Token')).toBe('tok-1');
    expect(calls[1]!.headers.get('X-Tovrin-Token')).toBe('tok-2');
    expect(calls[1]!.headers.get('X-Tovrin-Nonce')).not.toBe(calls[0]!.headers.get('X-Tovrin-Nonce'));
    expect(calls[1]!.method).toBe('DELETE');
  });

  it('retries exactly once and apiJson reports the second 403', async () => {
    const { calls } = stubFetch(() => new Response('nope', { status: 403 }));
    await expect(apiJson('/api/files/1', { method: 'DELETE' })).rejects.toThrow('API error 403: nope');
    expect(calls).toHaveLength(2);
  });

  it('answers the first 403 when the token cannot be re-read', async () => {
    let n = 0;
    installShell({ get_api_token: () => (n++ === 0 ? 'tok-1' : Promise.reject('Cannot read token')) });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { calls } = stubFetch(() => new Response('first', { status: 403 }));
    const res = await apiFetch('/api/devices');
    expect(res.status).toBe(403);
    expect(await res.text()).toBe('first');
    expect(calls).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith('[API] token re-init failed:', 'Cannot read token');
  });

  it('passes network failures through without retrying', async () => {
    const { calls } = stubFetch(() => Promise.reject(new TypeError('Failed to fetch')));
    await expect(apiFetch('/api/devices')).rejects.toThrow('Failed to fetch');
    expect(calls).toHaveLength(1);
  });
});

describe('apiJson answers', () => {
  it.each([
    [500, '', 'API error 500: '],
    [404, '{"error":"not found"}', 'API error 404: {"error":"not found"}'],
    [400, 'bad\nrequest', 'API error 400: bad\nrequest'],
  ])('status %i body %j fails with %j', async (status, body, message) => {
    stubFetch(() => new Response(body, { status }));
    await expect(apiJson('/api/devices')).rejects.toThrow(message);
  });

  it.each(['not json', '', '{"a":', '<html>'])('a 2xx body %j that is not JSON fails', async (body) => {
    stubFetch(() => new Response(body, { status: 200 }));
    await expect(apiJson('/api/devices')).rejects.toThrow();
  });

  it('strips the prefix for display', () => {
    expect(errorText(new Error('API error 409: Name taken'))).toBe('Name taken');
    expect(errorText('plain')).toBe('plain');
  });
});

describe('port', () => {
  it.each([
    [7831, 7831],
    ['7832', 7832],
    [0, 7826],
    [70000, 7826],
    [-1, 7826],
    [null, 7826],
    ['abc', 7826],
    [{}, 7826],
  ])('answer %j gives port %i', async (answer, port) => {
    installShell({ get_backend_port: () => answer });
    await initApiPort();
    expect(getApiPort()).toBe(port);
  });

  it('falls back to 7826 when the command fails', async () => {
    installShell({ get_backend_port: () => Promise.reject('Invalid port value in .port file: x') });
    await initApiPort();
    expect(getApiPort()).toBe(7826);
  });

  it('outside the shell keeps the port and uses a placeholder token', async () => {
    removeShell();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await initApiPort();
    await initApiToken();
    expect(getApiPort()).toBe(7826);
    expect(getApiToken()).toBeTruthy();
  });
});

describe('media addresses', () => {
  it.each([
    [7, 98.7, 'http://127.0.0.1:7826/api/thumbnail/7?v=98'],
    [7, undefined, 'http://127.0.0.1:7826/api/thumbnail/7'],
    [7, Number.NaN, 'http://127.0.0.1:7826/api/thumbnail/7'],
    [7, Infinity, 'http://127.0.0.1:7826/api/thumbnail/7'],
  ])('thumbnail %i version %s', (id, version, url) => {
    expect(thumbnailUrl(id, version)).toBe(url);
  });

  it('media URL carries the encoded token only when one is known', async () => {
    expect(mediaUrl(5)).toBe('http://127.0.0.1:7826/api/media/5');
    installShell({ get_api_token: () => 'a b&c' });
    await initApiToken();
    expect(mediaUrl(5)).toBe('http://127.0.0.1:7826/api/media/5?token=a%20b%26c');
  });
});
