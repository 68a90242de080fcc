// Phone sync as the dashboard and the history page read it: recent files, the
// library count, the sync history with its details, and the computer sync
// status. The history and the recent list start empty and grow as the phone
// controls play transfers (or from the sample history).
import { HttpError } from '../http/respond.js';
import { sampleHistory } from '../sample/history.js';
import { SERVER_VERSION } from './status.js';

const HISTORY_KINDS = ['phone', 'computer'];

function phoneSessionOr404(state, id) {
  const session = state.sessions.find((s) => String(s.id) === id && s.kind !== 'computer');
  if (!session) throw new HttpError(404, `no sync session ${id}`);
  return session;
}

function wholeParam(query, name, fallback, max) {
  const text = query.get(name);
  if (text === null || text === '') return fallback;
  if (!/^-?\d+$/.test(text)) throw new HttpError(400, `${name} must be a whole number`);
  return Math.min(Number(text), max);
}

export function register(router) {
  router.get('/api/sync/recent', ({ state, query }) => {
    const limit = Math.max(0, wholeParam(query, 'limit', 8, 100));
    const since = wholeParam(query, 'since', 0, Number.MAX_SAFE_INTEGER);
    const files = state.recentFiles
      .filter((f) => Date.parse(f.uploadedAt) / 1000 >= since)
      .slice(0, limit);
    return { files };
  });

  router.get('/api/sync/uploaded-count', ({ state }) => ({ count: state.uploadedCount }));

  router.get('/api/sync/history', ({ state, query }) => {
    const limit = Math.max(0, wholeParam(query, 'limit', 50, 500));
    const kind = query.get('kind');
    if (kind !== null && !HISTORY_KINDS.includes(kind)) throw new HttpError(400, `kind must be one of ${HISTORY_KINDS.join(', ')}`);
    const deviceId = query.get('deviceId');
    const sessions = state.sessions.filter(
      (s) =>
        (kind === null || (kind === 'computer') === (s.kind === 'computer')) &&
        (deviceId === null || (s.kind !== 'computer' && s.sourceDeviceId === deviceId)),
    );
    return { sessions: sessions.slice(0, limit) };
  });

  // Only phone sessions have a detail; a session gone after a reset is a 404.
  router.get('/api/sync/history/:id', ({ state, params }) => {
    const session = phoneSessionOr404(state, params.id);
    return { session, items: state.sessionItems.get(session.id) ?? [] };
  });

  router.get('/api/sync/history/:id/export', ({ state, params, now }) => {
    const session = phoneSessionOr404(state, params.id);
    return {
      exportedAt: new Date(now()).toISOString(),
      serverVersion: SERVER_VERSION,
      session,
      items: state.sessionItems.get(session.id) ?? [],
    };
  });
}

/** Test controls: load the sample history, add one session, or clear it as a reset does. */
export function registerControl(router) {
  router.post('/__control/sync-history', async ({ state, body, now }) => {
    const { action, session, items: addedItems = [] } = await body();
    if (action === 'sample') {
      const { sessions, items } = sampleHistory(now(), state.devices);
      state.sessions = sessions;
      state.sessionItems = items;
    } else if (action === 'clear') {
      state.sessions = [];
      state.sessionItems = new Map();
    } else if (action === 'add') {
      // One session as the test gives it, newest first, with its items.
      if (!session || typeof session.id !== 'string' || !Array.isArray(addedItems)) {
        throw new HttpError(400, 'add needs a session with an id and a list of items');
      }
      state.sessions = [session, ...state.sessions.filter((s) => s.id !== session.id)];
      state.sessionItems.set(session.id, addedItems);
    } else {
      throw new HttpError(400, 'action must be sample, add or clear');
    }
    return { sessions: state.sessions.length };
  });
}
