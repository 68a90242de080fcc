// Controls for the interface's page tests, mounted beside the other controls
// (TOVRIN_REFERENCE_CONTROL=1): rotate the session token, answer chosen requests
// with a forced status, delay or drop them, record what arrived, and admit
// the origin of a test page served on a free loopback port.
import { randomBytes } from 'node:crypto';
import { FILES, writeAtomic } from '../data-files.js';
import { ALLOWED_ORIGINS } from '../http/guard.js';
import { HttpError } from '../http/respond.js';

const ACTIONS = ['status', 'delay', 'drop'];
const MAX_RECORDS = 2000;

function ruleFrom(body) {
  const { path, prefix = false, method = null, action, status = 403, body: text = '', ms = 0, times = null } = body;
  if (typeof path !== 'string' || !path.startsWith('/')) throw new HttpError(400, 'path must begin with /');
  if (!ACTIONS.includes(action)) throw new HttpError(400, `action must be one of ${ACTIONS.join(', ')}`);
  if (method !== null && typeof method !== 'string') throw new HttpError(400, 'method must be a text or null');
  if (!Number.isInteger(status) || status < 200 || status > 599) throw new HttpError(400, 'status must be 200 to 599');
  if (typeof text !== 'string') throw new HttpError(400, 'body must be a text');
  if (!Number.isInteger(ms) || ms < 0 || ms > 60_000) throw new HttpError(400, 'ms must be 0 to 60000');
  if (times !== null && (!Number.isInteger(times) || times < 1)) throw new HttpError(400, 'times must be a positive whole number or null');
  return { path, prefix: prefix === true, method: method && method.toUpperCase(), action, status, body: text, ms, times };
}

export function createTestControl({ token, appSupport, now = Date.now }) {
  let current = token;
  let rules = [];
  let nextId = 1;
  let requests = [];
  let routes = null;

  function findRule(method, pathname) {
    return rules.find(
      (r) => (r.method === null || r.method === method) && (r.prefix ? pathname.startsWith(r.path) : pathname === r.path),
    );
  }

  return {
    token: () => current,

    register(router) {
      routes = router;
      router.post('/__control/token/rotate', () => {
        current = randomBytes(32).toString('hex');
        writeAtomic(appSupport, FILES.token, current, 0o600);
        return { ok: true };
      });
      router.post('/__control/origins', async ({ body }) => {
        const { origin } = await body();
        if (typeof origin !== 'string' || !/^http:\/\/127\.0\.0\.1:\d{1,5}$/.test(origin)) {
          throw new HttpError(400, 'origin must be http://127.0.0.1:<port>');
        }
        ALLOWED_ORIGINS.add(origin);
        return { ok: true };
      });
      router.post('/__control/rules', async ({ body }) => {
        const rule = { id: nextId++, ...ruleFrom(await body()) };
        rules.push(rule);
        return { id: rule.id };
      });
      router.delete('/__control/rules', () => {
        rules = [];
        return { ok: true };
      });
      router.get('/__control/requests', () => ({ requests }));
      router.delete('/__control/requests', () => {
        requests = [];
        return { ok: true };
      });
    },

    /** Records the request and applies a matching rule; true when the rule answered it. */
    async intercept(req, res, url) {
      if (url.pathname.startsWith('/__control/')) return false;
      requests.push({
        at: now(),
        method: req.method,
        path: url.pathname,
        search: url.search,
        origin: req.headers.origin ?? null,
        token: req.headers['x-tovrin-token'] ?? null,
        nonce: req.headers['x-tovrin-nonce'] ?? null,
        contentType: req.headers['content-type'] ?? null,
        // False for a path no area answers: a page that asks for it has no route here yet.
        routed: Boolean(routes?.match(req.method, url.pathname)?.route),
      });
      if (requests.length > MAX_RECORDS) requests.shift();

      const rule = findRule(req.method, url.pathname);
      if (!rule) return false;
      if (rule.times !== null && --rule.times === 0) rules = rules.filter((r) => r !== rule);
      if (rule.action === 'delay') {
        await new Promise((r) => setTimeout(r, rule.ms));
        return false;
      }
      if (rule.action === 'drop') {
        req.socket.destroy();
        return true;
      }
      const text = rule.body;
      res.writeHead(rule.status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
      res.end(text);
      return true;
    },
  };
}
