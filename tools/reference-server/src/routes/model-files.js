// The AI model files and the advanced model's settings. Nothing is downloaded
// or loaded: the answers and events only follow what the interface asked for.
import { HttpError } from '../http/respond.js';

const MODEL_FILES = [
  { id: 'clip', filename: 'clip-vit-b32.onnx', description: 'CLIP ViT-B/32 image encoder', sizeBytes: 351_000_000 },
  { id: 'face-det', filename: 'face-detector.onnx', description: 'Face detector', sizeBytes: 1_700_000 },
  { id: 'face-rec', filename: 'face-recognition.onnx', description: 'Face recognition', sizeBytes: 174_000_000 },
  { id: 'mobilenet', filename: 'mobilenet-v3.onnx', description: 'MobileNet scene classifier', sizeBytes: 22_000_000 },
  { id: 'minilm', filename: 'minilm-l6.onnx', description: 'MiniLM text encoder', sizeBytes: 90_000_000 },
  { id: 'minilm-vocab', filename: 'minilm-vocab.txt', description: 'MiniLM vocabulary', sizeBytes: 232_000 },
  { id: 'siglip-text', filename: 'siglip-text.onnx', description: 'SigLIP text encoder', sizeBytes: 240_000_000 },
  { id: 'siglip-tokenizer', filename: 'siglip-tokenizer.json', description: 'SigLIP tokenizer', sizeBytes: 2_400_000 },
];

const GEMMA_MODELS = [
  { id: 'gemma4-e2b', totalSizeBytes: 7_200_000_000, minRamGB: 8, description: 'Fastest, fits 8 GB RAM' },
  { id: 'gemma4-e4b', totalSizeBytes: 9_600_000_000, minRamGB: 16, description: 'Balanced quality and speed, 16 GB RAM' },
  { id: 'gemma4-27b', totalSizeBytes: 17_000_000_000, minRamGB: 32, description: 'Best quality, 32 GB RAM' },
];

const FAMILIES = ['gemma4', 'qwen-vl'];
const QWEN_SIZES = ['3b', '7b', '32b', '72b'];

/** The advanced model's settings and the simulated machine, made on first use. */
function advanced(state) {
  state.models.advanced ??= {
    family: 'gemma4',
    size: 'e4b',
    qwenSize: '3b',
    totalMemoryGB: 16,
    diskFreeGB: 120,
    gpu: null,
    gpuAcceleration: 'none',
    ollamaAvailable: true,
    ollamaVersion: '0.12.3',
    ollamaVersionRequired: '0.12.0',
    ollamaVersionOk: true,
    loading: false,
    gemmaDownloading: false,
    gemmaDownloadError: null,
    platform: state.platform,
  };
  return state.models.advanced;
}

export function advancedModelState(state) {
  const a = advanced(state);
  const pulled = state.models.modelDownloaded === true;
  return {
    settings: { enabled: state.models.advancedEnabled === true, family: a.family, size: a.size, qwenSize: a.qwenSize },
    capabilities: {
      totalMemoryGB: a.totalMemoryGB,
      diskFreeGB: a.diskFreeGB,
      ...(a.gpu ? { gpu: a.gpu } : {}),
      gpuAcceleration: a.gpuAcceleration,
    },
    models: GEMMA_MODELS.map((m) => ({ ...m, downloaded: pulled && m.id === `gemma4-${a.size}` })),
    loaded: state.models.modelLoaded === true,
    loading: a.loading,
    ...(a.platform === null ? {} : { platform: a.platform }),
    ollamaAvailable: a.ollamaAvailable,
    ollamaModelPulled: pulled,
    ollamaVersionOk: a.ollamaVersionOk,
    ollamaVersion: a.ollamaVersion,
    ollamaVersionRequired: a.ollamaVersionRequired,
    gemmaDownloading: a.gemmaDownloading,
    gemmaDownloadError: a.gemmaDownloadError,
  };
}

/**
 * The tier the model state adds up to: the basic models make it standard, the
 * Advanced-AI switch with a loaded model makes it advanced.
 */
export function tierAnswer(state) {
  const a = advanced(state);
  const m = state.models;
  const t3 = {
    enabled: m.advancedEnabled === true,
    ollamaInstalled: a.ollamaAvailable === true,
    modelDownloaded: m.modelDownloaded === true,
    modelLoaded: m.modelLoaded === true,
  };
  const standard = m.basicPresent === true;
  const tier = standard && t3.enabled && t3.modelLoaded ? 'advanced' : standard ? 'standard' : 'basic';
  return {
    tier,
    capabilities: {
      photoSearch: standard,
      peopleClustering: standard,
      smartCollections: standard ? 'enriched' : 'basic',
      ocrSearch: false,
      aiCaptions: tier === 'advanced',
      aiChat: tier === 'advanced',
    },
    t2: { available: standard, modelsTotal: MODEL_FILES.length },
    t3,
  };
}

function oneOf(value, allowed, name) {
  if (!allowed.includes(value)) throw new HttpError(400, `${name} must be one of ${allowed.join(', ')}`);
  return value;
}

/** Choosing another model means it has to be pulled again. */
function modelChanged(state) {
  state.models.modelDownloaded = false;
  state.models.modelLoaded = false;
}

export function register(router) {
  router.get('/api/models', ({ state }) => ({
    models: MODEL_FILES.map((m) => ({ ...m, present: state.models.basicPresent === true })),
  }));

  router.post('/api/ingestion/delete-models', ({ state, hub }) => {
    if (state.models.downloading) throw new HttpError(409, 'a download is running');
    state.models.basicPresent = false;
    state.models.advancedEnabled = false;
    state.models.modelLoaded = false;
    hub.broadcast('tier:changed', null);
    return { ok: true };
  });

  router.post('/api/advanced-model/toggle', async ({ state, body, hub }) => {
    const { enabled } = await body();
    if (typeof enabled !== 'boolean') throw new HttpError(400, 'enabled must be true or false');
    state.models.advancedEnabled = enabled;
    if (!enabled) state.models.modelLoaded = false;
    hub.broadcast('tier:changed', null);
    return { ok: true, enabled };
  });

  router.post('/api/advanced-model/family', async ({ state, body, hub }) => {
    const { family } = await body();
    const a = advanced(state);
    if (oneOf(family, FAMILIES, 'family') !== a.family) modelChanged(state);
    a.family = family;
    hub.broadcast('tier:changed', null);
    return { ok: true, family };
  });

  router.post('/api/advanced-model/size', async ({ state, body, hub }) => {
    const { size } = await body();
    const a = advanced(state);
    const sizes = GEMMA_MODELS.map((m) => m.id.slice('gemma4-'.length));
    if (oneOf(size, sizes, 'size') !== a.size) modelChanged(state);
    a.size = size;
    hub.broadcast('tier:changed', null);
    return { ok: true, size };
  });

  router.post('/api/advanced-model/qwen-size', async ({ state, body, hub }) => {
    const { size } = await body();
    const a = advanced(state);
    if (oneOf(size, QWEN_SIZES, 'size') !== a.qwenSize) modelChanged(state);
    a.qwenSize = size;
    hub.broadcast('tier:changed', null);
    return { ok: true, size };
  });

  router.post('/api/advanced-model/unload', ({ state, hub }) => {
    state.models.modelLoaded = false;
    hub.broadcast('model:unloaded', null);
    hub.broadcast('tier:changed', null);
    return { ok: true, loaded: false };
  });
}

const STATE_KEYS = {
  totalMemoryGB: 'number',
  diskFreeGB: 'number',
  gpu: 'text-or-null',
  gpuAcceleration: 'text',
  ollamaAvailable: 'boolean',
  ollamaVersion: 'text',
  ollamaVersionRequired: 'text',
  ollamaVersionOk: 'boolean',
  loading: 'boolean',
  gemmaDownloading: 'boolean',
  gemmaDownloadError: 'text-or-null',
  // null: the answer names no platform, as some servers' answers do.
  platform: 'text-or-null',
};

function fits(kind, v) {
  if (kind === 'number') return typeof v === 'number' && Number.isFinite(v) && v >= 0;
  if (kind === 'boolean') return typeof v === 'boolean';
  if (kind === 'text') return typeof v === 'string';
  return v === null || typeof v === 'string';
}

export function registerControl(router) {
  // Sets the simulated machine and runtime (memory, Ollama, pull state) for the views that need it.
  router.post('/__control/advanced-model-state', async ({ state, body }) => {
    const b = await body();
    const a = advanced(state);
    for (const [key, value] of Object.entries(b)) {
      const kind = STATE_KEYS[key];
      if (!kind) throw new HttpError(400, `unknown field ${key}`);
      if (!fits(kind, value)) throw new HttpError(400, `${key} must be a ${kind}`);
    }
    for (const key of Object.keys(b)) a[key] = b[key];
    return advancedModelState(state);
  });

  // Marks some model files missing (the rest present), for the download views.
  router.post('/__control/model-files', async ({ state, body }) => {
    const { present } = await body();
    if (typeof present !== 'boolean') throw new HttpError(400, 'present must be true or false');
    state.models.basicPresent = present;
    return { present };
  });
}
