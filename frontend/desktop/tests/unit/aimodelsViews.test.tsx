import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { resetApiClientForTests } from '../../src/api/client';
import { dispatchServerEvent, resetServerEventsForTests } from '../../src/api/events';
import { runShared, SHARED_WORK, saidText } from '../../src/api/sharedAction';
import { installPageFocus } from '../../src/components/pageFocus';
import { AdvancedModel, OLLAMA_POLL_MS, PULL_POLL_MS } from '../../src/features/models/AdvancedModel';
import { DOWNLOAD_POLL_MS, ModelsTab, resetModelsTabForTests } from '../../src/features/models/ModelsTab';
import { nativeConfirm, nativeErrorMessage } from '../../src/shell/nativeDialog';
import { FakeWebSocket, flush, json, leaveWhileItRuns, restoreTestEnv, stubFetch, type RecordedFetch, inLanguage, frameNotices, mountNoticeFrame } from './helpers';

vi.mock('../../src/shell/nativeDialog', () => ({
  nativeConfirm: vi.fn(),
  nativeErrorMessage: vi.fn(async () => {}),
}));

const pathOf = (req: RecordedFetch) => new URL(req.url).pathname;
const bodyOf = (req: RecordedFetch) => JSON.parse(String(req.body));
const settle = () =>
  act(async () => {
    await flush(40);
  });
const emit = (event: string, data: unknown) =>
  act(async () => {
    dispatchServerEvent(event, data);
    await flush(40);
  });

const FILES = [
  ['clip', 'clip.onnx', 351_000_000],
  ['face-det', 'det.onnx', 1_700_000],
  ['face-rec', 'rec.onnx', 174_000_000],
  ['mobilenet', 'mobilenet.onnx', 22_000_000],
  ['minilm', 'minilm.onnx', 90_000_000],
  ['minilm-vocab', 'vocab.txt', 232_000],
  ['siglip-text', 'siglip.onnx', 240_000_000],
  ['siglip-tokenizer', 'tokenizer.json', 2_400_000],
] as const;
const modelFiles = (present: boolean | ((id: string) => boolean)) =>
  FILES.map(([id, filename, sizeBytes]) => ({
    id,
    filename,
    description: `${id} file`,
    sizeBytes,
    present: typeof present === 'function' ? present(id) : present,
  }));

const advancedState = (over: Record<string, unknown> = {}) => ({
  settings: { enabled: true, family: 'gemma4', size: 'e4b', qwenSize: '3b' },
  capabilities: { totalMemoryGB: 16, diskFreeGB: 100, gpuAcceleration: 'cuda', gpu: 'RTX 4070' },
  models: [
    { id: 'gemma4-e2b', totalSizeBytes: 7.2e9, minRamGB: 8, description: 'small', downloaded: false },
    { id: 'gemma4-e4b', totalSizeBytes: 9.6e9, minRamGB: 16, description: 'medium', downloaded: true },
    { id: 'gemma4-27b', totalSizeBytes: 17e9, minRamGB: 32, description: 'large', downloaded: false },
  ],
  loaded: false,
  loading: false,
  platform: 'linux',
  ollamaAvailable: true,
  ollamaModelPulled: true,
  ollamaVersionOk: true,
  ollamaVersion: '0.12.3',
  ollamaVersionRequired: '0.12.0',
  gemmaDownloading: false,
  gemmaDownloadError: null,
  ...over,
});

type Handler = (req: RecordedFetch) => Response | Promise<Response>;
let routes: Record<string, Handler>;
let calls: RecordedFetch[];

function serve(over: Record<string, Handler> = {}) {
  routes = {
    'GET /api/tier': () => json({ tier: 'basic', t2: { available: false, modelsTotal: 8 }, t3: { enabled: false } }),
    'GET /api/models': () => json({ models: modelFiles(false) }),
    'GET /api/ingestion/status': () => json({ queued: 0, thumbnailed: 0, processing: 0 }),
    'GET /api/advanced-model': () => json(advancedState()),
    ...over,
  };
  calls = stubFetch((req) => {
    const h = routes[`${req.method} ${pathOf(req)}`];
    return h ? h(req) : json({ ok: true });
  }).calls;
}
const requests = (method: string, path: string) => calls.filter((c) => c.method === method && pathOf(c) === path);

beforeEach(() => {
  resetApiClientForTests();
  resetServerEventsForTests();
  resetModelsTabForTests();
  vi.stubGlobal('WebSocket', FakeWebSocket);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.mocked(nativeConfirm).mockReset();
  vi.mocked(nativeErrorMessage).mockClear();
  localStorage.clear();
});

afterEach(restoreTestEnv);

async function renderPanel() {
  render(
    <MemoryRouter>
      <AdvancedModel />
    </MemoryRouter>,
  );
  await settle();
}

async function renderTab() {
  render(
    <MemoryRouter>
      <ModelsTab />
    </MemoryRouter>,
  );
  await settle();
}

describe('advanced model panel', () => {
  it('with less than 8 GB shows no switch; when already on only the system line and the memory box', async () => {
    serve({ 'GET /api/advanced-model': () => json(advancedState({ capabilities: { totalMemoryGB: 7.5, diskFreeGB: 20, gpuAcceleration: 'none' } })) });
    await renderPanel();
    expect(screen.queryByTestId('tier3-toggle')).toBeNull();
    expect(screen.getByTestId('advanced-system-info').textContent).toBe(
      'Your system: 7.5 GB RAM, 20 GB free disk — CPU only (no GPU acceleration)',
    );
    expect(screen.getByText('Not enough memory for advanced AI models. Minimum 8 GB RAM required.')).toBeTruthy();
    expect(screen.queryByTestId('family-button-gemma4')).toBeNull();
    expect(document.getElementById('load-model')).toBeNull();
  });

  it('shows nothing until the first state and nothing more than the switch while off', async () => {
    vi.useFakeTimers();
    let answer: Response | null = null;
    serve({ 'GET /api/advanced-model': () => answer ?? json({ error: 'busy' }, 503) });
    await renderPanel();
    expect(screen.queryByTestId('advanced-model')).toBeNull();
    answer = json(advancedState({ settings: { enabled: false } }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(OLLAMA_POLL_MS);
    });
    expect(screen.getByTestId('tier3-toggle').getAttribute('aria-pressed')).toBe('false');
    expect(screen.queryByTestId('tier3-details')).toBeNull();
  });

  it('names the system, its GPU and the acceleration', async () => {
    serve();
    await renderPanel();
    expect(screen.getByTestId('advanced-system-info').textContent).toBe(
      'Your system: 16 GB RAM, 100 GB free disk, RTX 4070 — CUDA GPU acceleration',
    );
  });

  it('with 16 GB lists the fitting Qwen sizes, then the rest with a warning and not choosable', async () => {
    serve({ 'GET /api/advanced-model': () => json(advancedState({ settings: { enabled: true, family: 'qwen3', qwenSize: '3b' } })) });
    await renderPanel();
    expect(screen.getByTestId('family-button-qwen-vl').getAttribute('aria-checked')).toBe('true');
    expect(screen.getByTestId('family-button-gemma4').getAttribute('aria-checked')).toBe('false');
    expect(screen.queryByTestId('size-annotation-32b')).toBeNull();
    const more = screen.getByTestId('modelsize-show-more');
    expect(more.textContent).toBe('+ Show 2 more models (require more RAM)');
    fireEvent.click(more);
    for (const id of ['32b', '72b']) {
      const note = screen.getByTestId(`size-annotation-${id}`);
      expect(note.getAttribute('data-warn')).toBe('true');
      expect(note.textContent).toContain("⚠ over your system's 16 GB");
      expect(note.closest('button')!.hasAttribute('disabled')).toBe(true);
    }
    expect(screen.getByTestId('size-annotation-7b').getAttribute('data-warn')).toBe('false');
    expect(screen.getByTestId('size-annotation-7b').textContent).toBe('(5 GB)');
    expect(screen.getByTestId('modelsize-show-more').textContent).toBe('− Hide models that require more RAM');
  });

  it('lists every Gemma size before the model is pulled, the ones that do not fit disabled', async () => {
    serve({ 'GET /api/advanced-model': () => json(advancedState({ ollamaModelPulled: false })) });
    await renderPanel();
    expect(screen.getByTestId('size-annotation-27b').closest('button')!.hasAttribute('disabled')).toBe(true);
    expect(screen.queryByTestId('modelsize-show-more')).toBeNull();
    expect(screen.getByTestId('ollama-pull-button').textContent).toBe('Pull E4B via Ollama');
  });

  it('a size change posts the bare size, shows it and rereads the state', async () => {
    serve();
    await renderPanel();
    const before = requests('GET', '/api/advanced-model').length;
    fireEvent.click(screen.getByTestId('size-annotation-e2b').closest('button')!);
    await settle();
    expect(bodyOf(requests('POST', '/api/advanced-model/size')[0]!)).toEqual({ size: 'e2b' });
    expect(requests('GET', '/api/advanced-model').length).toBe(before + 1);
    fireEvent.click(screen.getByTestId('family-button-qwen-vl'));
    await settle();
    expect(bodyOf(requests('POST', '/api/advanced-model/family')[0]!)).toEqual({ family: 'qwen-vl' });
  });

  it.each([
    ['OLLAMA_METAL_OOM:16:compute graph', 'This computer has 16 GB of memory shared with the GPU'],
    ['OLLAMA_METAL_OOM:abc', 'Load failed: abc'],
    ['OLLAMA_LOAD:500:model failed to load, see log', 'Ollama error (HTTP 500): The model failed to load.'],
    ['OLLAMA_OOM:', 'The model needs more free memory than this computer has right now.'],
    ['OLLAMA_UPGRADE:0.5.1:0.12.0', 'Your Ollama version (0.5.1) is too old for this model. Version 0.12.0 or later is required.'],
    ['connection reset', 'Load failed: connection reset'],
  ])('explains the load error %s', async (error, text) => {
    serve();
    await renderPanel();
    await emit('model:load-error', { error });
    expect(screen.getByText((_c, el) => el?.tagName === 'P' && el.textContent!.startsWith(text))).toBeTruthy();
  });

  it('follows the model events', async () => {
    serve();
    await renderPanel();
    await emit('model:loading', null);
    expect(screen.getByTestId('memory-status').textContent).toBe('Loading via Ollama…');
    await emit('model:loaded', null);
    expect(screen.getByTestId('memory-status').textContent).toBe('Loaded — ready for AI Chat and caption generation.');
    expect(screen.getByTestId('unload-model-button')).toBeTruthy();
    await emit('model:unloaded', null);
    expect(screen.getByTestId('load-model-button')).toBeTruthy();
    await emit('caption:progress', { done: 1 });
    expect(screen.getByTestId('unload-model-button')).toBeTruthy();
  });

  it.each([
    ['its error field', () => json({ error: 'out of memory' }, 500), 'Load failed: out of memory'],
    ['a proxy\'s page', () => new Response('<html><h1>502 Bad Gateway</h1></html>', { status: 502 }), 'Load failed: HTTP 502'],
    ['a memory code', () => json({ error: 'OLLAMA_OOM:needs 9 GB' }, 500), 'Not enough memory to load this model.'],
  ])('a failed load says the server\'s reason from %s, never the raw answer', async (_what, answer, text) => {
    serve({ 'POST /api/advanced-model/load': answer });
    await renderPanel();
    fireEvent.click(screen.getByTestId('load-model-button'));
    await settle();
    expect(screen.getByTestId('memory-message').textContent).toContain(text);
    expect(screen.getByTestId('memory-message').textContent).not.toContain('API error');
  });

  /** A server that keeps the switch it was told, or refuses with `refuse`. */
  function serveSwitch(refuse?: () => Response) {
    let enabled = true;
    serve({
      'GET /api/advanced-model': () => json(advancedState({ settings: { enabled } })),
      'POST /api/advanced-model/toggle': (req) => {
        if (refuse) return refuse();
        enabled = bodyOf(req).enabled === true;
        return json({ ok: true, enabled });
      },
    });
  }

  // The switch and the load outlive the panel: a return finds them running, and a late failure is said and shown.
  it.each([
    {
      what: 'the switch',
      route: 'POST /api/advanced-model/toggle',
      press: () => fireEvent.click(screen.getByTestId('tier3-toggle')),
      busy: () => expect((screen.getByTestId('tier3-toggle') as HTMLButtonElement).disabled).toBe(true),
      refusal: () => new Response('Ollama is not installed', { status: 409 }),
      job: 'Switching the advanced model',
      said: 'Switching the advanced model failed: Ollama is not installed',
      seen: 'Switching the advanced model failed: Ollama is not installed',
      shown: () => screen.getByTestId('tier3-toggle-error').textContent,
    },
    {
      what: 'the load',
      route: 'POST /api/advanced-model/load',
      press: () => fireEvent.click(screen.getByTestId('load-model-button')),
      busy: () => undefined,
      refusal: () => json({ error: 'out of memory' }, 500),
      job: 'Loading the advanced model',
      said: 'Load failed: out of memory',
      seen: 'Load failed: out of memory',
      shown: () => screen.getByTestId('memory-message').textContent,
    },
    {
      what: 'the pull',
      route: 'POST /api/advanced-model/ollama-pull',
      state: { ollamaModelPulled: false, models: advancedState().models.map((m) => ({ ...m, downloaded: false })) },
      press: () => fireEvent.click(screen.getByTestId('ollama-pull-button')),
      busy: () => expect(screen.getByTestId('ollama-pull-button').hasAttribute('disabled')).toBe(true),
      refusal: () => new Response('disk full', { status: 500 }),
      job: 'Downloading the advanced model',
      said: 'Downloading the advanced model failed: disk full',
      seen: 'Download failed: disk full',
      shown: () => screen.getByTestId('pull-message').textContent,
    },
  ])('$what: a return while it runs sends no second; a failure after leaving is said, and shown on the next visit', async ({ route, state, press, busy, refusal, job, said, seen, shown }) => {
    vi.mocked(nativeConfirm).mockResolvedValue(true);
    let answer!: () => void;
    serve({
      'GET /api/advanced-model': () => json(advancedState(state)),
      [route]: () => new Promise<Response>((r) => (answer = () => r(refusal()))),
    });
    const pressed = async () => {
      press();
      await settle();
    };
    await leaveWhileItRuns({
      mount: renderPanel,
      start: pressed,
      again: async () => {
        busy();
        await pressed();
      },
      sent: () => requests(route.split(' ')[0]!, route.split(' ')[1]!).length,
      end: async () => {
        answer();
        await settle();
      },
      job,
      said,
      shown: () => expect(shown()).toContain(seen),
    });
  });

  // A job started on the promotion card or an earlier visit, ending while this panel does not draw its line.
  it.each([
    ['the state could not be read', () => json({ error: 'database is locked' }, 500), ['switch', 'load', 'pull']],
    ['the model is switched off', () => json(advancedState({ settings: { ...advancedState().settings, enabled: false } })), ['load', 'pull']],
    ['the model is not pulled yet', () => json(advancedState({ ollamaModelPulled: false })), ['load']],
  ] as const)('a failure that ends while %s is said app-wide, not taken by the hidden line', async (_when, answer, jobs) => {
    mountNoticeFrame();
    serve({ 'GET /api/advanced-model': answer });
    await renderPanel();
    const work = { switch: SHARED_WORK.advancedModelSwitch, load: SHARED_WORK.advancedModelLoad, pull: SHARED_WORK.advancedModelPull };
    for (const job of jobs) {
      await act(async () => {
        await runShared(work[job], '[test]', async () => {
          throw new Error('API error 500: {"error":"disk full"}');
        });
      });
    }
    expect(frameNotices().map((n) => n.title)).toEqual(jobs.map((job) => saidText(work[job].job)));
    expect(frameNotices().every((n) => n.failed)).toBe(true);
  });

  it('switching off posts the switch and clears a shown load error', async () => {
    serveSwitch();
    await renderPanel();
    await emit('model:load-error', { error: 'OLLAMA_OOM:too big' });
    expect(screen.getByText('too big')).toBeTruthy();
    fireEvent.click(screen.getByTestId('tier3-toggle'));
    await settle();
    expect(bodyOf(requests('POST', '/api/advanced-model/toggle')[0]!)).toEqual({ enabled: false });
    expect(screen.queryByTestId('tier3-details')).toBeNull();
    fireEvent.click(screen.getByTestId('tier3-toggle'));
    await settle();
    expect(screen.queryByText('too big')).toBeNull();
  });

  it('a refused switch keeps the shown state, says why, and reads the state again', async () => {
    serveSwitch(() => new Response('Ollama is not installed', { status: 409 }));
    await renderPanel();
    const reads = requests('GET', '/api/advanced-model').length;
    fireEvent.click(screen.getByTestId('tier3-toggle'));
    await settle();
    expect(screen.getByTestId('tier3-toggle').getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByTestId('tier3-details')).toBeTruthy();
    expect(screen.getByTestId('tier3-toggle-error').textContent).toBe('Switching the advanced model failed: Ollama is not installed');
    expect(requests('GET', '/api/advanced-model').length).toBe(reads + 1);
  });

  it('a state read already on its way when the switch is flipped does not flip it back', async () => {
    vi.useFakeTimers();
    let enabled = true;
    let release: (() => void) | null = null;
    serve({
      'GET /api/advanced-model': () => {
        // Read before the switch, answered after it.
        const snapshot = json(advancedState({ settings: { enabled }, ollamaAvailable: false }));
        return release === null && enabled ? new Promise<Response>((r) => (release = () => r(snapshot))) : snapshot;
      },
      'POST /api/advanced-model/toggle': (req) => {
        enabled = bodyOf(req).enabled === true;
        return json({ ok: true, enabled });
      },
    });
    await renderPanel();
    await act(async () => {
      // The first read is held; let it go so the panel shows, then a poll goes out and is held.
      (release as (() => void) | null)?.();
      release = null;
      await vi.advanceTimersByTimeAsync(0);
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(OLLAMA_POLL_MS);
    });
    expect(release).not.toBeNull();
    fireEvent.click(screen.getByTestId('tier3-toggle'));
    await settle();
    await act(async () => {
      (release as (() => void) | null)?.();
      await vi.advanceTimersByTimeAsync(0);
    });
    await settle();
    expect(screen.getByTestId('tier3-toggle').getAttribute('aria-pressed')).toBe('false');
  });

  it('a state read already on its way when the switch is flipped on does not undo the loading that followed', async () => {
    let enabled = false;
    // Requests the test answers itself: `held` in the order they were sent.
    const held: { path: string; release: () => void }[] = [];
    let holding = false;
    serve({
      'GET /api/advanced-model': () => {
        const snapshot = json(advancedState({ settings: { enabled }, loading: false, loaded: false }));
        return holding ? new Promise<Response>((r) => held.push({ path: 'read', release: () => r(snapshot) })) : snapshot;
      },
      'POST /api/advanced-model/toggle': (req) =>
        new Promise<Response>((r) =>
          held.push({
            path: 'toggle',
            release: () => {
              enabled = bodyOf(req).enabled === true;
              r(json({ ok: true, enabled }));
            },
          }),
        ),
    });
    await renderPanel();
    holding = true;
    await emit('caption:complete', null); // a read goes out: the switch is still off
    fireEvent.click(screen.getByTestId('tier3-toggle'));
    await settle();
    await emit('model:loading', null); // switching on starts loading the model
    const [before, toggle] = held;
    expect([before!.path, toggle!.path]).toEqual(['read', 'toggle']);
    await act(async () => {
      before!.release();
      await flush(40);
    });
    await act(async () => {
      toggle!.release();
      await flush(40);
    });
    // The read after the switch is still on its way.
    expect(held.map((h) => h.path)).toEqual(['read', 'toggle', 'read']);
    expect(screen.getByTestId('tier3-toggle').getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByTestId('memory-status').textContent).toBe('Loading via Ollama…');
    expect(screen.queryByTestId('load-model-button')).toBeNull();
  });

  it.each([
    [409, 'pulling', true, 'Pulling model…'],
    [500, 'ended', false, 'Download failed: disk full — check your internet connection and try again.'],
  ])('a pull refused with %d keeps the state %s', async (status, _what, stillPulling, message) => {
    vi.mocked(nativeConfirm).mockResolvedValue(true);
    serve({
      'GET /api/advanced-model': () => json(advancedState({ ollamaModelPulled: false })),
      'POST /api/advanced-model/ollama-pull': () => new Response('disk full', { status }),
    });
    await renderPanel();
    fireEvent.click(screen.getByTestId('ollama-pull-button'));
    await settle();
    expect(vi.mocked(nativeConfirm).mock.calls[0]![1]).toMatchObject({ title: 'Internet access required', okLabel: 'Download models' });
    expect(screen.getByTestId('ollama-pull-button').hasAttribute('disabled')).toBe(stillPulling);
    expect(screen.getByTestId('pull-message').textContent).toBe(message);
  });

  it('shows pull progress and ends it with the completion event', async () => {
    const notDownloaded = advancedState().models.map((m) => ({ ...m, downloaded: false }));
    serve({ 'GET /api/advanced-model': () => json(advancedState({ ollamaModelPulled: false, models: notDownloaded })) });
    await renderPanel();
    await emit('gemma:download-progress', { status: 'downloading', fileIndex: 1, fileCount: 3, bytesReceived: 104_857_600, bytesTotal: 1_048_576_000, pct: 10 });
    expect(screen.getByTestId('pull-progress').textContent).toBe('Downloading file 2/3… 100 / 1000 MB (10%)');
    expect(screen.getByTestId('ollama-pull-button').hasAttribute('disabled')).toBe(true);
    await emit('gemma:download-complete', { errors: 2 });
    expect(screen.getByTestId('pull-message').textContent).toBe(
      'Download finished with 2 errors. Check your internet connection and try again.',
    );
    expect(screen.getByTestId('pull-message').className).toContain('text-status-red');
    expect(screen.getByTestId('ollama-pull-button').hasAttribute('disabled')).toBe(false);
  });

  it.each([
    ['linux', 'Linux', 'on this computer.', ' — run the install script shown there, then return here'],
    [undefined, 'Linux', 'on this computer.', ' — run the install script shown there, then return here'],
    [undefined, 'Windows NT 10.0; Win64', 'on this PC.', ' — run OllamaSetup.exe, then return here'],
    ['win32', 'Linux', 'on this PC.', ' — run OllamaSetup.exe, then return here'],
    ['darwin', 'Linux', 'on this Mac.', ' — open the downloaded app and move it to Applications, then return here'],
  ])('Ollama missing, server platform %s, web view on %s: that platform\'s help', async (platform, agent, message, info) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(`Mozilla/5.0 (${agent})`);
    const state = advancedState({ ollamaAvailable: false, ollamaModelPulled: false });
    if (platform === undefined) delete (state as Record<string, unknown>).platform;
    else (state as Record<string, unknown>).platform = platform;
    serve({ 'GET /api/advanced-model': () => json(state) });
    await renderPanel();
    const box = screen.getByTestId('ollama-missing').textContent!;
    expect(box).toContain(`not installed or not running ${message}`);
    expect(box).toContain(info);
  });

  it('polls every 8 s while pulling and every 5 s while Ollama is missing', async () => {
    vi.useFakeTimers();
    serve({ 'GET /api/advanced-model': () => json(advancedState({ gemmaDownloading: true, ollamaModelPulled: false })) });
    await renderPanel();
    const reads = () => requests('GET', '/api/advanced-model').length;
    expect(reads()).toBe(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PULL_POLL_MS - 1);
    });
    expect(reads()).toBe(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(reads()).toBe(2);

    routes['GET /api/advanced-model'] = () => json(advancedState({ ollamaAvailable: false, ollamaModelPulled: false }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PULL_POLL_MS);
    });
    expect(screen.getByTestId('ollama-missing').textContent).toContain(' — run the install script shown there, then return here');
    const n = reads();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(OLLAMA_POLL_MS * 2);
    });
    expect(reads()).toBe(n + 2);
  });

  it('a download error from the server stops the pull and shows it as the reason, in the window language', async () => {
    serve({ 'GET /api/advanced-model': () => json(advancedState({ ollamaModelPulled: false, gemmaDownloading: true, gemmaDownloadError: 'Download failed: no space' })) });
    await renderPanel();
    expect(screen.getByTestId('ollama-pull-button').hasAttribute('disabled')).toBe(false);
    expect(screen.getByTestId('pull-message').className).toContain('text-status-red');
    expect(screen.getByTestId('pull-message').textContent).toBe('Download failed: no space — check your internet connection and try again.');
    await inLanguage('zh-CN', async () => {
      expect(screen.getByTestId('pull-message').textContent).toBe('下载失败：no space — 请检查网络连接后重试。');
    });
  });
});

describe('AI models tab', () => {
  it('lists the rows with their states, companions and descriptions', async () => {
    serve({ 'GET /api/models': () => json({ models: [...modelFiles((id) => id !== 'face-rec'), { id: 'extra', description: 'An extra file', sizeBytes: 524_288 }] }) });
    await renderTab();
    const row = (id: string) => document.querySelector(`[data-model-id="${id}"]`)!;
    expect(row('clip').getAttribute('data-state')).toBe('installed');
    expect(row('face-rec').getAttribute('data-state')).toBe('pending');
    expect(row('minilm').getAttribute('data-has-companion')).toBe('true');
    expect(row('clip').hasAttribute('data-has-companion')).toBe(false);
    expect(row('minilm-vocab').getAttribute('data-companion-of')).toBe('minilm');
    expect(row('minilm-vocab').textContent).toContain('companion');
    expect(row('extra').textContent).toContain('An extra file');
    expect(row('extra').textContent).toContain('512 KB');
    expect(row('extra').querySelector('[data-testid="model-desc"]')).toBeNull();
    expect(screen.getAllByTestId('model-desc')).toHaveLength(6);
    const count = screen.getByTestId('tier2-count');
    expect([count.getAttribute('data-present'), count.getAttribute('data-total')]).toEqual(['7', '9']);
  });

  it('shows a failed list without the API prefix and offers no download', async () => {
    serve({ 'GET /api/models': () => new Response('models folder unreadable', { status: 500 }) });
    await renderTab();
    expect(screen.getByTestId('models-tab-fetch-error').textContent).toBe('Could not load: models folder unreadable');
    expect(screen.queryByTestId('tier2-download-missing-button')).toBeNull();
    // no count was read: none is shown beside the failure (not "0/8 present")
    expect(screen.queryByTestId('tier2-count')).toBeNull();
    expect(screen.getByTestId('tier2-section').textContent).not.toMatch(/present/);
  });

  it('a download answered with 409 stays downloading without a message; the poll ends it once complete', async () => {
    vi.useFakeTimers();
    vi.mocked(nativeConfirm).mockResolvedValue(true);
    serve({ 'POST /api/ingestion/download-models': () => new Response('already running', { status: 409 }) });
    await renderTab();
    fireEvent.click(screen.getByTestId('tier2-download-missing-button'));
    await settle();
    expect(screen.getByTestId('tier2-download-missing-button').textContent).toBe('Downloading…');
    expect(screen.getByTestId('tier2-download-missing-button').hasAttribute('disabled')).toBe(true);
    expect(screen.queryByTestId('models-action-message')).toBeNull();
    expect(screen.getByTestId('models-progress').textContent).toContain('Starting download…');

    routes['GET /api/models'] = () => json({ models: modelFiles(true) });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(DOWNLOAD_POLL_MS);
    });
    expect(screen.queryByTestId('models-progress')).toBeNull();
    expect(screen.queryByTestId('tier2-download-missing-button')).toBeNull();
    expect(screen.getByTestId('tier2-delete-all-button')).toBeTruthy();
  });

  it.each([
    [503, 'no network'],
    [502, 'mirror answered 409 Conflict'],
  ])('a download refused with %d ends and says it failed, with the server text', async (status, text) => {
    vi.mocked(nativeConfirm).mockResolvedValue(true);
    serve({ 'POST /api/ingestion/download-models': () => new Response(text, { status }) });
    await renderTab();
    fireEvent.click(screen.getByTestId('tier2-download-missing-button'));
    await settle();
    expect(screen.getByTestId('models-action-message').textContent).toBe(`Downloading the model files failed: ${text}`);
    expect(screen.getByTestId('tier2-download-missing-button').hasAttribute('disabled')).toBe(false);
    await inLanguage('zh-CN', async () => {
      expect(screen.getByTestId('models-action-message').textContent).toBe(`“下载模型文件”失败：${text}`);
    });
  });

  it('follows the download events with the current file and the completion errors', async () => {
    serve();
    await renderTab();
    await emit('model:download-progress', { status: 'downloading', filename: 'rec.onnx', bytesReceived: 524_288, bytesTotal: 174_000_000, index: 2, total: 8 });
    expect(screen.getByTestId('models-progress').textContent).toBe('Downloading rec.onnx… 512 KB / 165.9 MB3/8');
    expect(document.querySelector('[data-model-id="face-rec"]')!.textContent).toContain('↓');
    await emit('model:download-complete', { errors: 3 });
    expect(screen.queryByTestId('models-progress')).toBeNull();
    expect(screen.getByTestId('models-action-message').textContent).toBe(
      'Download finished with 3 errors. Check your internet connection and try again.',
    );
  });

  it('keeps Delete all disabled while the server still processes files, and deletes after confirming', async () => {
    let queued = 3;
    serve({
      'GET /api/models': () => json({ models: modelFiles(true) }),
      'GET /api/ingestion/status': () => json({ queued, processing: 0 }),
      'GET /api/tier': () => json({ tier: 'advanced', t2: { available: true }, t3: { enabled: true } }),
    });
    await renderTab();
    fireEvent.click(screen.getByTestId('tier2-toggle'));
    expect(screen.getByTestId('tier2-delete-all-button').hasAttribute('disabled')).toBe(true);
    queued = 0;
    await emit('ingestion:complete', {});
    fireEvent.click(screen.getByTestId('tier2-delete-all-button'));
    expect(screen.getByTestId('tier2-delete-confirm').textContent).toContain('Advanced AI will also be turned off (Tier 3 requires Tier 2).');
    routes['GET /api/models'] = () => json({ models: modelFiles(false) });
    fireEvent.click(screen.getByTestId('tier2-delete-confirm-button'));
    await settle();
    expect(requests('POST', '/api/ingestion/delete-models')).toHaveLength(1);
    expect(screen.queryByTestId('tier2-delete-confirm')).toBeNull();
    expect(screen.getByTestId('tier2-count').getAttribute('data-present')).toBe('0');
  });

  // Unless an answer rules Advanced out, the question warns that it goes too.
  it.each<[string, () => Response | Promise<Response>, boolean]>([
    ['an advanced answer', () => json({ tier: 'advanced', t2: { available: true }, t3: { enabled: true } }), true],
    ['a refused tier read', () => new Response('busy', { status: 503 }), true],
    ['a tier read not yet answered', () => new Promise<Response>(() => {}), true],
    ['a standard answer', () => json({ tier: 'standard', t2: { available: true }, t3: { enabled: false } }), false],
    ['a basic answer', () => json({ tier: 'basic', t2: { available: true }, t3: { enabled: false } }), false],
  ])('the Delete all question after %s', async (_what, tier, warns) => {
    serve({ 'GET /api/models': () => json({ models: modelFiles(true) }), 'GET /api/tier': tier });
    await renderTab();
    if (screen.getByTestId('tier2-section').getAttribute('data-collapsed') === 'true') fireEvent.click(screen.getByTestId('tier2-toggle'));
    fireEvent.click(screen.getByTestId('tier2-delete-all-button'));
    const question = screen.getByTestId('tier2-delete-confirm').textContent;
    expect(question).toContain('revert AI Indexing back to Basic mode');
    expect(question?.includes('Advanced AI will also be turned off (Tier 3 requires Tier 2).')).toBe(warns);
  });

  it('a failed deletion keeps the confirmation and shows the text', async () => {
    serve({
      'GET /api/models': () => json({ models: modelFiles(true) }),
      'POST /api/ingestion/delete-models': () => new Response('files in use', { status: 409 }),
    });
    // jsdom lays nothing out: every element counts as shown.
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList);
    const uninstall = installPageFocus();
    await renderTab();
    screen.getByTestId('tier2-delete-all-button').focus();
    fireEvent.click(screen.getByTestId('tier2-delete-all-button'));
    expect(document.activeElement?.textContent).toBe('Cancel');
    // Cancel goes back to "Delete all", drawn anew in the question's place.
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await settle();
    expect(document.activeElement).toBe(screen.getByTestId('tier2-delete-all-button'));
    uninstall();
    fireEvent.click(screen.getByTestId('tier2-delete-all-button'));
    fireEvent.click(screen.getByTestId('tier2-delete-confirm-button'));
    await settle();
    expect(screen.getByTestId('models-action-message').textContent).toBe('Removing the model files failed: files in use');
    expect(screen.getByTestId('tier2-delete-confirm-button').hasAttribute('disabled')).toBe(false);
  });

  // A deletion the server holds, then refuses when `refuse` is called; what is said app-wide lands in the frame's notices.
  const startHeldDeletion = async () => {
    mountNoticeFrame();
    let refuse!: () => void;
    serve({
      'GET /api/models': () => json({ models: modelFiles(true) }),
      'POST /api/ingestion/delete-models': () => new Promise<Response>((r) => (refuse = () => r(new Response('files in use', { status: 409 })))),
    });
    await renderTab();
    fireEvent.click(screen.getByTestId('tier2-delete-all-button'));
    fireEvent.click(screen.getByTestId('tier2-delete-confirm-button'));
    await settle();
    return { refuse: () => refuse() };
  };

  it('a deletion that fails while its section is collapsed is said app-wide, and shown when the section opens', async () => {
    const { refuse } = await startHeldDeletion();
    fireEvent.click(screen.getByTestId('tier2-toggle'));
    expect(screen.getByTestId('tier2-section').getAttribute('data-collapsed')).toBe('true');
    await act(async () => refuse());
    await settle();
    expect(frameNotices().map((n) => [n.text, n.failed])).toEqual([['Removing the model files failed: files in use', true]]);
    fireEvent.click(screen.getByTestId('tier2-toggle'));
    await settle();
    expect(screen.getByTestId('models-action-message').textContent).toBe('Removing the model files failed: files in use');
  });

  it('a deletion an earlier visit started, ending while the tab is shown again, reads the list again', async () => {
    let finish!: () => void;
    let present = true;
    serve({
      'GET /api/models': () => json({ models: modelFiles(present) }),
      'POST /api/ingestion/delete-models': () => new Promise<Response>((r) => (finish = () => r(json({ ok: true })))),
    });
    await renderTab();
    fireEvent.click(screen.getByTestId('tier2-delete-all-button'));
    fireEvent.click(screen.getByTestId('tier2-delete-confirm-button'));
    await settle();
    cleanup();
    await renderTab();
    expect(screen.getByTestId('tier2-count').getAttribute('data-present')).toBe('8');
    const reads = requests('GET', '/api/models').length;
    present = false;
    await act(async () => finish());
    await settle();
    expect(requests('GET', '/api/models').length).toBeGreaterThan(reads);
    expect(screen.getByTestId('tier2-count').getAttribute('data-present')).toBe('0');
  });

  it('a deletion outlives the tab: a return shows it busy and sends no second; a failure after leaving is said and shown', async () => {
    let refuse!: () => void;
    serve({
      'GET /api/models': () => json({ models: modelFiles(true) }),
      'POST /api/ingestion/delete-models': () => new Promise<Response>((r) => (refuse = () => r(new Response('files in use', { status: 409 })))),
    });
    const said = 'Removing the model files failed: files in use';
    await leaveWhileItRuns({
      mount: renderTab,
      start: async () => {
        fireEvent.click(screen.getByTestId('tier2-delete-all-button'));
        fireEvent.click(screen.getByTestId('tier2-delete-confirm-button'));
        await settle();
      },
      again: async () => {
        const again = screen.getByTestId('tier2-delete-all-button');
        expect(again.hasAttribute('disabled')).toBe(true);
        fireEvent.click(again);
        await settle();
      },
      sent: () => requests('POST', '/api/ingestion/delete-models').length,
      end: async () => {
        refuse();
        await settle();
      },
      job: 'Removing the model files',
      said,
      shown: () => {
        expect(screen.getByTestId('models-action-message').textContent).toBe(said);
        expect(screen.getByTestId('tier2-delete-all-button').hasAttribute('disabled')).toBe(false);
      },
    });
  });

  it('a tier change removes the stored collapse states, so the sections take the new defaults', async () => {
    let tier = 'basic';
    serve({ 'GET /api/tier': () => json({ tier, t2: {}, t3: {} }) });
    localStorage.setItem('tovrin.settings.models.tier1Collapsed', 'false');
    await renderTab();
    expect(screen.getByTestId('tier1-section').getAttribute('data-collapsed')).toBe('false');
    fireEvent.click(screen.getByTestId('tier2-toggle'));
    expect(localStorage.getItem('tovrin.settings.models.tier2Collapsed')).toBe('true');
    tier = 'standard';
    await emit('tier:changed', null);
    expect(localStorage.getItem('tovrin.settings.models.tier1Collapsed')).toBeNull();
    expect(localStorage.getItem('tovrin.settings.models.tier2Collapsed')).toBeNull();
    expect(screen.getByTestId('tier1-section').getAttribute('data-collapsed')).toBe('true');
    expect(screen.getByTestId('tier2-section').getAttribute('data-collapsed')).toBe('false');
  });

  it('rereads the list after the event stream reconnects, and the panel its state after captions', async () => {
    serve();
    await renderTab();
    routes['GET /api/models'] = () => json({ models: modelFiles(true) });
    await emit('ws:reconnected', null);
    expect(screen.getByTestId('tier2-count').getAttribute('data-present')).toBe('8');
    const reads = requests('GET', '/api/advanced-model').length;
    await emit('caption:complete', {});
    expect(requests('GET', '/api/advanced-model').length).toBe(reads + 1);
  });

  it('shows the last list at once when the tab comes back', async () => {
    serve({ 'GET /api/models': () => json({ models: modelFiles(true) }) });
    await renderTab();
    cleanup();
    routes['GET /api/models'] = () => new Promise<Response>(() => {});
    await renderTab();
    expect(screen.getByTestId('tier2-count').getAttribute('data-present')).toBe('8');
    expect(screen.queryByText('Loading models…')).toBeNull();
  });

  it.each([
    [{ enabled: true, modelDownloaded: true, modelLoaded: true }, 'tier3-active-indicator', '✓ Active'],
    [{ enabled: true, modelDownloaded: true }, 'tier3-readiness-indicator', 'Enabled — model not loaded'],
  ])('marks Tier 3 readiness %#', async (t3, testId, text) => {
    serve({ 'GET /api/tier': () => json({ tier: 'advanced', t2: { available: true }, t3 }) });
    await renderTab();
    expect(screen.getByTestId(testId).textContent).toBe(text);
    expect(document.getElementById('advanced-ai')).toBe(screen.getByTestId('tier3-section'));
  });
});

describe('a download of models asks first', () => {
  it.each([
    ['the Ollama pull', 'GET /api/advanced-model', () => json(advancedState({ ollamaModelPulled: false })), renderPanel, 'ollama-pull-button', 'POST', '/api/advanced-model/ollama-pull', null],
    ['the missing models', null, null, renderTab, 'tier2-download-missing-button', 'POST', '/api/ingestion/download-models', 'Download Missing'],
  ] as const)('%s: declined or unshowable, nothing is sent', async (_name, read, answer, render, button, method, path, idle) => {
    serve(read && answer ? { [read]: answer } : undefined);
    await render();
    vi.mocked(nativeConfirm).mockResolvedValueOnce(false);
    fireEvent.click(screen.getByTestId(button));
    await settle();
    vi.mocked(nativeConfirm).mockRejectedValueOnce(new Error('no dialog'));
    fireEvent.click(screen.getByTestId(button));
    await settle();
    expect(requests(method, path)).toHaveLength(0);
    expect(vi.mocked(nativeErrorMessage)).toHaveBeenCalledWith(
      expect.any(Error),
      'Could not show the Internet access warning. No download started. Please try again.',
    );
    expect(screen.getByTestId(button).hasAttribute('disabled')).toBe(false);
    if (idle) expect(screen.getByTestId(button).textContent).toBe(idle);
  });
});
