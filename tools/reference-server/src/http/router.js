// A tiny method + path router; ":name" segments become params.

export class Router {
  constructor() {
    this.routes = [];
  }

  /**
   * auth: "token" (default) needs X-Tovrin-Token; "public" needs nothing;
   * "media" also takes the token from ?token= for elements that cannot send headers.
   */
  add(method, pattern, handler, { auth = 'token' } = {}) {
    // Two areas answering one route would leave one of them dead without a word.
    if (this.routes.some((r) => r.method === method && r.pattern === pattern)) {
      throw new Error(`${method} ${pattern} is registered twice`);
    }
    const segments = pattern.split('/').filter(Boolean);
    this.routes.push({ method, pattern, segments, handler, auth });
    return this;
  }

  get(pattern, handler, opts) {
    return this.add('GET', pattern, handler, opts);
  }
  post(pattern, handler, opts) {
    return this.add('POST', pattern, handler, opts);
  }
  patch(pattern, handler, opts) {
    return this.add('PATCH', pattern, handler, opts);
  }
  put(pattern, handler, opts) {
    return this.add('PUT', pattern, handler, opts);
  }
  delete(pattern, handler, opts) {
    return this.add('DELETE', pattern, handler, opts);
  }

  /**
   * Answers {route, params} for a match, {methods, auth} when only the method differs (auth of
   * that path, so a wrong method on a token-free path is a 405, not a 403), or null.
   */
  match(method, pathname) {
    const parts = pathname.split('/').filter(Boolean);
    if (pathname.endsWith('/') && pathname !== '/') return null;
    const methods = [];
    let auth;
    for (const route of this.routes) {
      const params = matchSegments(route.segments, parts);
      if (!params) continue;
      if (route.method === method) return { route, params };
      methods.push(route.method);
      auth ??= route.auth;
    }
    return methods.length ? { methods, auth } : null;
  }
}

function matchSegments(segments, parts) {
  if (segments.length !== parts.length) return null;
  const params = {};
  for (let i = 0; i < segments.length; i++) {
    const seg = segments[i];
    let part;
    try {
      part = decodeURIComponent(parts[i]);
    } catch {
      return null;
    }
    if (seg.startsWith(':')) params[seg.slice(1)] = part;
    else if (seg !== part) return null;
  }
  return params;
}
