// Phone sync as the dashboard reads it: recent files, the library count and the
// sync history. The history and the recent list start empty and grow as the
// phone controls play transfers.
import { HttpError } from '../http/respond.js';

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
    return { sessions: state.sessions.slice(0, limit) };
  });
}
