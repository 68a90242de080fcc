// On-device AI state: nothing is really loaded; the answers follow what the interface asked for.
import { HttpError } from '../http/respond.js';
import { tierAnswer } from './model-files.js';

export function register(router) {
  // A test control may replace the answer (see /__control/tier).
  router.get('/api/tier', ({ state }) => state.tierAnswer ?? tierAnswer(state));

  router.post('/api/advanced-model/load', ({ state, hub }) => {
    if (!state.models.modelDownloaded) throw new HttpError(409, 'the model is not downloaded');
    state.models.modelLoaded = true;
    hub.broadcast('model:loaded', null);
    hub.broadcast('tier:changed', null);
    return { ok: true, loaded: true };
  });

  router.post('/api/advanced-model/ollama-pull', ({ state, hub }) => {
    state.models.modelDownloaded = true;
    hub.broadcast('gemma:download-progress', { status: 'done', filename: 'model', pct: 100 });
    hub.broadcast('gemma:download-complete', { errors: 0 });
    hub.broadcast('tier:changed', null);
    return { ok: true, started: true };
  });

  // A job set through /__control/captioning wins over the idle default: no job has run, so
  // there is nothing to count (a total here would show an empty caption card).
  router.get('/api/advanced-model/captioning', ({ state }) => state.captioning ?? { running: false, paused: false, done: 0, total: 0, captioned: 0 });

  router.post('/api/advanced-model/captioning/pause', ({ state }) => {
    if (state.captioning?.running) state.captioning.paused = true;
    return { ok: true };
  });

  router.post('/api/advanced-model/captioning/resume', ({ state }) => {
    if (state.captioning?.running) state.captioning.paused = false;
    return { ok: true };
  });
}
