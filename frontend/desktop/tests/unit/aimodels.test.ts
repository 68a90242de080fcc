import { describe, expect, it } from 'vitest';
import {
  chosenModelLabel,
  completionErrors,
  downloadProgressEffect,
  downloadFailure,
  isWarningMessage,
  loadErrorMessage,
  memoryNotice,
  progressFigures,
  QWEN_SIZES,
  sizeListView,
  toPanelState,
} from '../../src/features/models/advancedState';
import {
  companionOf,
  defaultCollapsed,
  formatModelSize,
  isComplete,
  progressText,
  readCollapsed,
  rowText,
  toDownloadProgress,
  toModelList,
  type ModelEntry,
} from '../../src/features/models/modelFiles';
import { toTierAnswer } from '../../src/components/tier';

const entry = (id: string, present: boolean, filename = `${id}.onnx`): ModelEntry => ({ id, filename, description: id, sizeBytes: 1, present });
// Echoes the key and its values, so the tests see which text was chosen.
const t = (key: string, p?: Record<string, unknown>) => (p ? `${key} ${JSON.stringify(p)}` : key);

describe('model sizes', () => {
  it.each([
    [0, '0 KB'],
    [524_288, '512 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [880_000_000, '839.2 MB'],
  ])('%d bytes show as %s', (bytes, text) => {
    expect(formatModelSize(bytes)).toBe(text);
  });
});

describe('model list answers', () => {
  it.each([
    ['null', null, []],
    ['a list instead of an object', [{ id: 'clip' }], []],
    ['models not a list', { models: 'clip' }, []],
    ['entries that are no objects', { models: [null, 1, 'clip', []] }, []],
  ])('%s gives an empty list', (_what, raw, expected) => {
    expect(toModelList(raw)).toEqual(expected);
  });

  it('mistyped fields take safe defaults', () => {
    expect(toModelList({ models: [{ id: 5, filename: null, description: {}, sizeBytes: -3, present: 'true' }] })).toEqual([
      { id: '', filename: '', description: '', sizeBytes: 0, present: false },
    ]);
    expect(toModelList({ models: [{ id: 'clip', sizeBytes: Infinity, present: true }] })[0]).toMatchObject({ sizeBytes: 0, present: true });
  });

  it('knows the rows and their companions only by their own ids', () => {
    expect(rowText('minilm-vocab')).toEqual({ label: 'models.row.minilmVocab', desc: null });
    expect(companionOf('siglip-tokenizer')).toBe('siglip-text');
    for (const id of ['__proto__', 'toString', 'constructor', 'CLIP', '']) {
      expect(rowText(id)).toBeNull();
      expect(companionOf(id)).toBeNull();
    }
  });

  it('is complete only when it has models and all are present', () => {
    expect(isComplete([])).toBe(false);
    expect(isComplete([entry('a', true), entry('b', false)])).toBe(false);
    expect(isComplete([entry('a', true)])).toBe(true);
  });

  it('reads the modelsTotal of the tier answer as a whole number or 0', () => {
    expect(toTierAnswer({ t2: { modelsTotal: 8 } }).t2.modelsTotal).toBe(8);
    for (const v of [-1, 2.5, '8', null, Number.NaN]) expect(toTierAnswer({ t2: { modelsTotal: v } }).t2.modelsTotal).toBe(0);
  });
});

describe('download progress text', () => {
  const list = [entry('clip', true), entry('face-det', false), entry('face-rec', false)];
  const progress = (p: unknown) => toDownloadProgress(p);
  it.each([
    ['no payload, nothing present', false, null, [entry('a', false)], 'models.progress.starting'],
    ['downloading with one present', true, null, list, 'models.progress.downloaded {"count":1,"total":3}'],
    ['a finished payload names no file', true, progress({ status: 'done', filename: 'x.onnx' }), list, 'models.progress.downloaded {"count":1,"total":3}'],
    ['a file without sizes', true, progress({ status: 'downloading', filename: 'x.onnx' }), list, 'models.progress.downloading {"filename":"x.onnx"}'],
    ['received only', true, progress({ status: 'downloading', filename: 'x', bytesReceived: 524_288 }), list, 'models.progress.downloading {"filename":"x"} 512 KB'],
    [
      'received and total',
      true,
      progress({ status: 'downloading', filename: 'x', bytesReceived: 2_097_152, bytesTotal: 880_000_000 }),
      list,
      'models.progress.downloading {"filename":"x"} 2.0 MB / 839.2 MB',
    ],
    ['a file while not downloading', false, progress({ status: 'downloading', filename: 'x' }), list, 'models.progress.starting'],
  ])('%s', (_what, downloading, last, models, expected) => {
    expect(progressText(t, downloading, last, models).replace('settings:', '')).toBe(expected);
  });

  it('hostile payloads give no file and no figures', () => {
    expect(toDownloadProgress('downloading')).toMatchObject({ status: '', filename: '' });
    expect(toDownloadProgress({ status: 1, filename: ['x'], bytesReceived: '5', index: -1, total: NaN })).toEqual({
      status: '',
      filename: '',
      bytesReceived: undefined,
      bytesTotal: undefined,
      index: undefined,
      total: undefined,
    });
  });
});

describe('collapse states', () => {
  it.each([
    ['true', true],
    ['false', false],
    ['yes', false],
    ['', false],
    [null, null],
  ])('stored %s reads as %s', (stored, expected) => {
    localStorage.clear();
    if (stored !== null) localStorage.setItem('tovrin.settings.models.tier1Collapsed', stored);
    expect(readCollapsed('tovrin.settings.models.tier1Collapsed')).toBe(expected);
  });

  it('defaults follow the tier', () => {
    expect([defaultCollapsed(1, 'basic'), defaultCollapsed(1, 'standard'), defaultCollapsed(1, 'advanced')]).toEqual([false, true, true]);
    expect([defaultCollapsed(2, 'basic'), defaultCollapsed(2, 'standard'), defaultCollapsed(2, 'advanced')]).toEqual([false, false, true]);
  });
});

describe('advanced model state answers', () => {
  it.each([
    ['null', null, { enabled: false, family: 'gemma4', size: '', qwenSize: '3b' }],
    ['the older Qwen name', { settings: { family: 'qwen3' } }, { family: 'qwen-vl' }],
    ['an unknown family', { settings: { family: 'llama' } }, { family: 'gemma4' }],
    ['enabled as text', { settings: { enabled: 'true' } }, { enabled: false }],
    ['an empty Qwen size', { settings: { qwenSize: '' } }, { qwenSize: '3b' }],
    ['settings as a list', { settings: [true] }, { enabled: false, family: 'gemma4' }],
  ])('%s', (_what, raw, settings) => {
    expect(toPanelState(raw).settings).toMatchObject(settings);
  });

  it('keeps only Gemma models and reads numbers safely', () => {
    const s = toPanelState({
      capabilities: { totalMemoryGB: '16', diskFreeGB: 40, gpu: '', gpuAcceleration: 7 },
      models: [
        { id: 'gemma4-e2b', totalSizeBytes: 7e9, minRamGB: 8, description: 'small', downloaded: true },
        { id: 'gemma4-', minRamGB: 1 },
        { id: 'llama-3', minRamGB: 1 },
        null,
        'gemma4-e4b',
        { id: 'gemma4-e4b', totalSizeBytes: 'big', minRamGB: null, downloaded: 'yes' },
      ],
    });
    expect(s.capabilities).toEqual({ totalMemoryGB: 0, diskFreeGB: 40, gpu: undefined, gpuAcceleration: '' });
    expect(s.models.map((m) => m.id)).toEqual(['gemma4-e2b', 'gemma4-e4b']);
    expect(s.models[1]).toMatchObject({ totalSizeBytes: 0, minRamGB: 0, downloaded: false });
  });

  it('labels the chosen model, or none when the server lacks it', () => {
    const gemma = toPanelState({ settings: { size: 'e4b' }, models: [{ id: 'gemma4-e4b' }] });
    expect(chosenModelLabel(gemma)).toBe('E4B');
    expect(chosenModelLabel(toPanelState({ settings: { size: 'e4b' }, models: [] }))).toBeNull();
    expect(chosenModelLabel(toPanelState({ settings: { family: 'qwen-vl', qwenSize: '7b' } }))).toBe('7B');
  });
});

describe('size lists', () => {
  it('with 16 GB lists the Qwen sizes that fit and counts the rest', () => {
    const hidden = sizeListView(QWEN_SIZES, 16, false);
    expect(hidden.shown.map((s) => s.id)).toEqual(['3b', '7b']);
    expect(hidden.hiddenCount).toBe(2);
    expect(hidden.showHide).toBe(false);
    const all = sizeListView(QWEN_SIZES, 16, true);
    expect(all.shown).toHaveLength(4);
    expect(all).toMatchObject({ hiddenCount: 0, showHide: true });
  });

  it('offers no hide control when everything fits, and lists all when not filtering', () => {
    expect(sizeListView(QWEN_SIZES, 128, true)).toMatchObject({ hiddenCount: 0, showHide: false });
    expect(sizeListView(QWEN_SIZES, 8, false, false)).toMatchObject({ hiddenCount: 0, showHide: false });
    expect(sizeListView(QWEN_SIZES, 8, false, false).shown).toHaveLength(4);
  });
});

describe('memory messages', () => {
  it.each([
    ['OLLAMA_METAL_OOM:16:compute graph', { kind: 'metalOom', totalGB: 16 }],
    ['OLLAMA_METAL_OOM:24', { kind: 'metalOom', totalGB: 24 }],
    ['OLLAMA_METAL_OOM:abc', { kind: 'loadFailed', detail: 'abc' }],
    ['OLLAMA_METAL_OOM:0:x', { kind: 'loadFailed', detail: '0:x' }],
    ['OLLAMA_METAL_OOM:-4', { kind: 'loadFailed', detail: '-4' }],
    ['OLLAMA_METAL_OOM:1e3', { kind: 'loadFailed', detail: '1e3' }],
    ['OLLAMA_OOM:', { kind: 'oom', detail: '' }],
    ['OLLAMA_OOM:needs 12 GB', { kind: 'oom', detail: 'needs 12 GB' }],
    ['OLLAMA_UPGRADE:0.5.1:0.12.0', { kind: 'upgrade', running: '0.5.1', required: '0.12.0' }],
    ['OLLAMA_UPGRADE:0.5.1', { kind: 'upgrade', running: '0.5.1', required: '' }],
    ['OLLAMA_LOAD:500:model failed to load, see log', { kind: 'ollamaLoad', status: '500', detailKey: 'advancedModel.memory.ollamaDetail.loadFailed' }],
    ['OLLAMA_LOAD:404:Model "x" Not Found', { kind: 'ollamaLoad', status: '404', detailKey: 'advancedModel.memory.ollamaDetail.notFound' }],
    ['OLLAMA_LOAD:502:bad gateway: upstream', { kind: 'ollamaLoad', status: '502', detail: 'bad gateway: upstream', detailKey: null }],
    ['OLLAMA_LOAD:', { kind: 'ollamaLoad', status: '', detail: '', detailKey: null }],
    ['LOAD_FAILED:API error 409: the model is not downloaded', { kind: 'loadFailed', detail: 'API error 409: the model is not downloaded' }],
    ['Loading…', { kind: 'text', text: 'Loading…' }],
    ['<img src=x onerror=alert(1)>', { kind: 'text', text: '<img src=x onerror=alert(1)>' }],
  ])('%s', (message, expected) => {
    expect(memoryNotice(message)).toMatchObject(expected);
  });

  it('an empty message shows nothing', () => {
    expect(memoryNotice('')).toBeNull();
  });

  it.each([
    ['OLLAMA_OOM:x', 'OLLAMA_OOM:x'],
    ['OLLAMA_METAL_OOM:16', 'OLLAMA_METAL_OOM:16'],
    ['OLLAMA_LOAD:500:x', 'OLLAMA_LOAD:500:x'],
    ['OLLAMA_UPGRADE:1:2', 'OLLAMA_UPGRADE:1:2'],
    ['ollama_oom:x', 'LOAD_FAILED:ollama_oom:x'],
    ['timeout', 'LOAD_FAILED:timeout'],
    ['', 'LOAD_FAILED:'],
  ])('load error %s is kept as %s', (error, message) => {
    expect(loadErrorMessage(error)).toBe(message);
  });
});

describe('pull progress events', () => {
  it.each([
    [
      'the second of three files with sizes',
      { status: 'downloading', fileIndex: 1, fileCount: 3, bytesReceived: 104_857_600, bytesTotal: 1_048_576_000, pct: 10 },
      { pulling: true, progress: { label: 'file 2/3', receivedMB: 100, totalMB: 1000, percent: 10 }, message: null },
    ],
    [
      'one file with only a percentage',
      { status: 'downloading', filename: 'model.gguf', fileCount: 1, pct: 42 },
      { pulling: true, progress: { label: 'model.gguf', receivedMB: 0, totalMB: 0, percent: 42 }, message: null },
    ],
    [
      'several files without an index',
      { status: 'downloading', fileCount: 2 },
      { pulling: true, progress: null, message: { key: 'advancedModel.download.downloadProgress', params: { label: 'file 1/2' } } },
    ],
    [
      'sizes but no percentage',
      { status: 'downloading', filename: 'm', bytesReceived: 0, bytesTotal: 2_097_152 },
      { pulling: true, progress: { label: 'm', receivedMB: 0, totalMB: 2, percent: 0 }, message: null },
    ],
    [
      'an error on the last file ends the pull',
      { status: 'error', error: 'reset', fileIndex: 2, fileCount: 3 },
      { pulling: false, progress: null, message: { key: 'advancedModel.download.failed', params: { error: 'reset' } } },
    ],
    [
      'an error without a text',
      { status: 'error' },
      { progress: null, message: { key: 'advancedModel.download.failedNoReason' } },
    ],
    ['done', { status: 'done' }, { progress: null, message: { key: 'advancedModel.modelSize.downloaded' } }],
    ['an unknown status', { status: 'paused' }, {}],
    ['no object', 'downloading', {}],
    [
      'hostile numbers',
      { status: 'downloading', filename: 'm', fileIndex: -5, fileCount: 'x', bytesReceived: '1', bytesTotal: 5, pct: NaN },
      { pulling: true, progress: null, message: { key: 'advancedModel.download.downloadProgress', params: { label: 'm' } } },
    ],
  ])('%s', (_what, payload, expected) => {
    expect(downloadProgressEffect(payload)).toEqual(expected);
  });

  it('an error before the last file keeps pulling', () => {
    expect(downloadProgressEffect({ status: 'error', fileIndex: 0, fileCount: 3 })).not.toHaveProperty('pulling');
  });

  it.each([
    [{ label: 'x', receivedMB: 100, totalMB: 1000, percent: 10 }, ' 100 / 1000 MB (10%)'],
    [{ label: 'x', receivedMB: 0, totalMB: 1000, percent: 0 }, '  / 1000 MB (0%)'],
    // The space after the label stays; the page collapses the double space.
    [{ label: 'x', receivedMB: 0, totalMB: 0, percent: 42 }, '  42%'],
    [{ label: 'x', receivedMB: 0, totalMB: 0, percent: 0 }, ' '],
  ])('progress figures %#', (p, text) => {
    expect(progressFigures(p)).toBe(text);
  });

  it.each([
    [{ errors: 2 }, 2],
    [{ errors: 0 }, 0],
    [{ errors: -1 }, 0],
    [{ errors: '3' }, 0],
    [{ errors: Infinity }, 0],
    [null, 0],
    [[3], 0],
  ])('completion errors of %j count %d', (payload, n) => {
    expect(completionErrors(payload)).toBe(n);
  });

  it('marks failed downloads as warnings, by key', () => {
    expect(isWarningMessage({ key: 'advancedModel.download.failed' })).toBe(true);
    expect(isWarningMessage({ key: 'advancedModel.download.failedNoReason' })).toBe(true);
    expect(isWarningMessage({ key: 'advancedModel.download.pulling' })).toBe(false);
  });

  // The server's words are the reason after the window's own "Download failed", never the line itself.
  it.each([
    ['its own prefix', 'Download failed: disk full', { key: 'advancedModel.download.failed', params: { error: 'disk full' } }],
    ['plain words', 'pull refused', { key: 'advancedModel.download.failed', params: { error: 'pull refused' } }],
    ['only the prefix', 'Download failed', { key: 'advancedModel.download.failedNoReason' }],
    ['no words', null, { key: 'advancedModel.download.failedNoReason' }],
  ])('a download failure with %s', (_what, error, message) => {
    expect(downloadFailure(error)).toEqual(message);
  });
});
