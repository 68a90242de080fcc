// Indexing actions and the AI model files. Nothing is really processed: the
// answers and events only follow what the interface asked for.
import { HttpError } from '../http/respond.js';
import { advancedModelState } from './model-files.js';
export function register(router) {
  router.post('/api/ingestion/retry-failed', ({ state }) => {
    const queued = state.ingestion.errors;
    state.ingestion.errors = 0;
    state.ingestion.failed = [];
    return { ok: true, queued };
  });

  router.post('/api/ingestion/regen-thumbs', ({ state }) => {
    for (const f of state.recentFiles) if (f.mimeType?.startsWith('image/')) f.thumbAvailable = true;
    return { ok: true, regenerated: state.files.filter((f) => f.mimeType?.startsWith('image/')).length };
  });

  router.get('/api/ingestion/models-status', ({ state }) => ({ allPresent: state.models.basicPresent }));

  router.post('/api/ingestion/download-models', ({ state, hub }) => {
    if (state.models.downloading) throw new HttpError(409, 'a download is already running');
    state.models.downloading = true;
    hub.broadcast('model:download-progress', { status: 'downloading', filename: 'clip-vit-b32.onnx', index: 0, total: 1 });
    setTimeout(() => {
      state.models.downloading = false;
      state.models.basicPresent = true;
      hub.broadcast('model:download-complete', { errors: 0 });
      hub.broadcast('tier:changed', null);
    }, 200).unref();
    return { ok: true };
  });

  router.get('/api/advanced-model', ({ state }) => advancedModelState(state));

  router.post('/api/status/recheck-firewall', () => ({ ok: true }));
  router.post('/api/status/retry-firewall-repair', () => ({ ok: true }));
}
