import { apiFetch, failUnlessOk } from './client';
import { withTimeLimit } from './timeLimit';

import { UnreadableAnswerError } from './errorText';

export { errorText, serverText, UnreadableAnswerError } from './errorText';

/** Time limit of a request unless the caller gives its own. */
export const REQUEST_TIME_LIMIT_MS = 30_000;

/** For work the server does before it answers (AI answers, model loads, library-wide jobs). */
export const LONG_REQUEST_TIME_LIMIT_MS = 600_000;

export interface RequestOptions extends RequestInit {
  /** Milliseconds until the request is aborted and fails with `TimeLimitError`. */
  timeLimitMs?: number;
}


/** Runs `work` with a signal that aborts on the caller's signal or at the time limit. */
function bounded<T>(options: RequestOptions, work: (init: RequestInit) => Promise<T>): Promise<T> {
  const { timeLimitMs = REQUEST_TIME_LIMIT_MS, signal: outer, ...init } = options;
  return withTimeLimit(timeLimitMs, (inner) => {
    if (!outer) return work({ ...init, signal: inner });
    // Either signal ends the request: the caller's (a newer request, an unmount) or the time limit.
    const both = new AbortController();
    const stop = () => both.abort();
    if (outer.aborted || inner.aborted) stop();
    outer.addEventListener('abort', stop, { once: true });
    inner.addEventListener('abort', stop, { once: true });
    return work({ ...init, signal: both.signal }).finally(() => {
      outer.removeEventListener('abort', stop);
      inner.removeEventListener('abort', stop);
    });
  });
}

/** A request whose caller reads the status itself: any answer, but within the time limit. */
export function requestAnyStatus(path: string, options: RequestOptions = {}): Promise<Response> {
  return bounded(options, (init) => apiFetch(path, init));
}

/** A request whose answer must be 2xx; answers the response (body unread). */
export function request(path: string, options: RequestOptions = {}): Promise<Response> {
  return bounded(options, async (init) => failUnlessOk(await apiFetch(path, init)));
}

/** A request whose 2xx answer must carry JSON; answers the parsed body. */
export function requestJson<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  return bounded(options, async (init) => {
    const res = await failUnlessOk(await apiFetch(path, init));
    const text = await res.text();
    try {
      return JSON.parse(text) as T;
    } catch {
      throw new UnreadableAnswerError(res.status);
    }
  });
}

/** A request that only has to succeed; the body of a 2xx answer is read and dropped. */
export function requestOk(path: string, options: RequestOptions = {}): Promise<void> {
  return bounded(options, async (init) => {
    const res = await failUnlessOk(await apiFetch(path, init));
    try {
      await res.text();
    } catch {
      // the status said yes; an unreadable body changes nothing
    }
  });
}


/**
 * A request to a whole URL without the client's headers (no token, no nonce):
 * for probes that must work while the token is renewed or before there is one,
 * and for reports that must not carry it. Any answer, within the time limit.
 */
export function requestPlain(url: string, options: RequestOptions = {}): Promise<Response> {
  return bounded(options, (init) => fetch(url, init));
}

/** The bytes of a 2xx answer from a URL the client built (thumbnails): no client headers, within the time limit. */
export function requestBlob(url: string, options: RequestOptions = {}): Promise<Blob> {
  return bounded(options, async (init) => (await failUnlessOk(await fetch(url, init))).blob());
}

/**
 * A request whose 2xx answer `read` turns into a value (a blob, a stream read
 * under a size limit); the time limit covers the reading of the body too.
 */
export function requestBody<T>(path: string, read: (res: Response, signal: AbortSignal) => Promise<T>, options: RequestOptions = {}): Promise<T> {
  return bounded(options, async (init) => read(await failUnlessOk(await apiFetch(path, init)), init.signal as AbortSignal));
}
