// Builds the HTTP server: CORS, token and nonce checks, routing, and the event stream.
import { createServer } from 'node:http';
import { HttpError, readJsonObject, sendError, sendJson } from './http/respond.js';
import { Router } from './http/router.js';
import { MUTATING, NonceLedger, corsHeaders, isAllowedOrigin, preflightHeaders, tokenMatches } from './http/guard.js';
import { EventHub, TicketStore, attachEventStream } from './events.js';
import * as status from './routes/status.js';
import * as system from './routes/system.js';
import * as eventRoutes from './routes/events.js';
import * as config from './routes/config.js';
import * as devices from './routes/devices.js';
import * as pairing from './routes/pairing.js';
import * as library from './routes/library.js';
import * as libraryActions from './routes/library-actions.js';
import * as models from './routes/models.js';
import * as modelFiles from './routes/model-files.js';
import * as places from './routes/places.js';
import * as people from './routes/people/index.js';
import * as sync from './routes/sync.js';
import * as computerSync from './routes/computer-sync.js';
import * as ingestion from './routes/ingestion.js';
import * as maintenance from './routes/maintenance.js';
import * as chat from './routes/chat.js';
import * as photoAi from './routes/photo-ai.js';
import * as settings from './routes/settings.js';
import * as phoneControl from './routes/phone-control.js';
import * as control from './routes/control.js';
import { createTestControl } from './routes/test-control.js';

const AREAS = [status, system, eventRoutes, config, devices, pairing, library, models, places, sync, computerSync, ingestion, photoAi, settings, people, libraryActions, maintenance, modelFiles];

/**
 * state: from createState; token: the session token; actions: process-level effects
 * (exit, fail, child processes) that the control endpoints trigger; now: injectable clock.
 */
export function createReferenceServer({ state, token, actions = {}, control: withControl = false, now = Date.now, log = console }) {
  const router = new Router();
  for (const area of AREAS) area.register(router);
  if (withControl) {
    control.register(router);
    phoneControl.register(router);
    library.registerControl(router);
    chat.registerControl(router);
    sync.registerControl(router);
    computerSync.registerControl(router);
    photoAi.registerControl(router);
    settings.registerControl(router);
    people.registerControl(router);
    places.registerControl(router);
    libraryActions.registerControl(router);
    maintenance.registerControl(router);
    modelFiles.registerControl(router);
  }
  const testControl = withControl ? createTestControl({ token, appSupport: state.appSupport, now }) : null;
  if (testControl) testControl.register(router);
  const currentToken = () => (testControl ? testControl.token() : token);

  const hub = new EventHub();
  const tickets = new TicketStore({ now });
  const nonces = new NonceLedger();
  const deps = { state, hub, tickets, actions, now, log };

  const server = createServer((req, res) => {
    handle(req, res).catch((err) => {
      if (!(err instanceof HttpError)) log.error(`[reference-server] ${req.method} ${req.url} failed:`, err);
      if (res.headersSent) {
        res.destroy();
        return;
      }
      const cors = corsHeaders(req.headers.origin);
      if (err instanceof HttpError) sendError(res, err.status, err.message, cors);
      else sendError(res, 500, 'internal error', cors);
    });
  });

  async function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const origin = req.headers.origin;

    if (req.method === 'OPTIONS') {
      if (!isAllowedOrigin(origin)) throw new HttpError(403, 'origin not allowed');
      res.writeHead(204, { ...preflightHeaders(origin), 'Content-Length': 0 });
      res.end();
      return;
    }
    for (const [name, value] of Object.entries(corsHeaders(origin))) res.setHeader(name, value);
    if (testControl && (await testControl.intercept(req, res, url))) return;

    const found = router.match(req.method, url.pathname);
    const auth = found?.route?.auth ?? found?.auth ?? 'token';
    if (auth !== 'public') {
      const given = req.headers['x-tovrin-token'] ?? (auth === 'media' ? url.searchParams.get('token') : null);
      if (!tokenMatches(given, currentToken())) throw new HttpError(403, 'invalid or missing X-Tovrin-Token');
      if (MUTATING.has(req.method)) {
        const nonce = req.headers['x-tovrin-nonce'];
        if (typeof nonce !== 'string' || nonce.trim() === '') throw new HttpError(403, 'missing X-Tovrin-Nonce');
        if (!nonces.accept(nonce)) throw new HttpError(403, 'X-Tovrin-Nonce was already used');
      }
    }
    if (!found) throw new HttpError(404, 'not found');
    if (!found.route) {
      res.setHeader('Allow', found.methods.join(', '));
      throw new HttpError(405, 'method not allowed');
    }

    const ctx = { ...deps, req, res, url, params: found.params, query: url.searchParams, body: () => readJsonObject(req) };
    const result = await found.route.handler(ctx);
    if (!res.headersSent && !res.writableEnded) sendJson(res, 200, result ?? { ok: true });
  }

  attachEventStream(server, { tickets, hub, now });

  return {
    server,
    hub,
    tickets,
    router,
    listen(port, host = '127.0.0.1') {
      return new Promise((resolveListen, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
          server.off('error', reject);
          resolveListen(server.address().port);
        });
      });
    },
    close() {
      hub.closeAll();
      server.closeAllConnections();
      return new Promise((r) => server.close(() => r()));
    },
  };
}
