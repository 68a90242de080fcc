// On-device AI state: the reference server has no models, so it reports the basic tier.
import { HttpError } from '../http/respond.js';

const BASIC_TIER = () => ({
    tier: 'basic',
    capabilities: {
      photoSearch: false,
      peopleClustering: false,
      smartCollections: 'basic',
      ocrSearch: false,
      aiCaptions: false,
      aiChat: false,
    },
    t2: { available: false },
    t3: { enabled: false, ollamaInstalled: false, modelDownloaded: false, modelLoaded: false },
});

export function register(router) {
  // A test control may replace the answer (see /__control/tier).
  router.get('/api/tier', ({ state }) => state.tierAnswer ?? BASIC_TIER());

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

  // A job set through /__control/captioning wins over the idle default.
  router.get('/api/advanced-model/captioning', ({ state }) => state.captioning ?? {
    running: false,
    paused: false,
    done: 0,
    total: state.files.filter((f) => f.mimeType.startsWith('image/')).length,
    captioned: 0,
  });

  router.post('/api/advanced-model/captioning/pause', ({ state }) => {
    if (state.captioning?.running) state.captioning.paused = true;
    return { ok: true };
  });

  router.post('/api/advanced-model/captioning/resume', ({ state }) => {
    if (state.captioning?.running) state.captioning.paused = false;
    return { ok: true };
  });
}
