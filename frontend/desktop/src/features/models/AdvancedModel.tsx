import clsx from 'clsx';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LONG_REQUEST_TIME_LIMIT_MS, errorText, requestAnyStatus, requestJson, serverText } from '../../api/request';
import { useServerEventHandler } from '../../api/events';
import { HoverTip } from '../../components/HoverTip';
import { usePolling } from '../../components/usePolling';
import { textPlatform, type Platform } from '../../platform';
import { confirmModelDownload } from '../../components/confirmModelDownload';
import { Toggle } from '../settings/Toggle';
import { confirmAndOpenUrl } from '../settings/externalLink';
import {
  GEMMA_PREFIX,
  MIN_MEMORY_GB,
  OLLAMA_DOWNLOAD_URL,
  QWEN_SIZES,
  chosenModelLabel,
  completionErrors,
  downloadProgressEffect,
  footprintGB,
  isWarningMessage,
  loadErrorMessage,
  memoryNotice,
  needsMoreMemory,
  progressFigures,
  sizeListView,
  toPanelState,
  type ModelFamily,
  type PanelMessage,
  type PanelState,
  type PullProgress,
} from './advancedState';

export const PULL_POLL_MS = 8000;
export const OLLAMA_POLL_MS = 5000;

const LOG = '[AdvancedModel]';

function post(path: string, body?: unknown): Promise<Response> {
  return requestAnyStatus(path, { method: 'POST', ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
}

export function AdvancedModel() {
  const { t } = useTranslation('settings');
  const [state, setState] = useState<PanelState | null>(null);
  const [switching, setSwitching] = useState(false);
  const [pulling, setPulling] = useState(false);
  const [message, setMessage] = useState<PanelMessage | null>(null);
  const [progress, setProgress] = useState<PullProgress | null>(null);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [memoryMessage, setMemoryMessage] = useState('');
  const [showAll, setShowAll] = useState(false);
  const [switchError, setSwitchError] = useState<string | null>(null);
  const mounted = useRef(true);
  const generation = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const reload = useCallback(async (signal?: AbortSignal) => {
    const mine = ++generation.current;
    let next: PanelState;
    try {
      next = toPanelState(await requestJson('/api/advanced-model', { signal }));
    } catch (e) {
      console.warn(`${LOG} state fetch failed:`, e instanceof Error ? e.message : String(e));
      return;
    }
    // An older answer that arrives late must not undo a newer one.
    if (!mounted.current || mine !== generation.current) return;
    setState(next);
    setLoaded(next.loaded);
    setLoading(next.loading);
    if (next.gemmaDownloadError) {
      setPulling(false);
      setMessage({ raw: next.gemmaDownloadError });
    } else if (next.gemmaDownloading) {
      setPulling(true);
    } else {
      setPulling(false);
      if (next.models.some((m) => m.id === GEMMA_PREFIX + next.settings.size && m.downloaded)) setMessage(null);
    }
  }, []);

  // One poll for every read of the panel: at mount, every 5 s while Ollama is not there, every 8 s
  // while a download runs, and after events and actions; reads never overlap and each gives up in time.
  const waitingForOllama = state === null || state.ollamaAvailable !== true;
  const pollMs = waitingForOllama ? OLLAMA_POLL_MS : pulling ? PULL_POLL_MS : null;
  const poll = usePolling((signal) => reload(signal), pollMs);

  useServerEventHandler('caption:complete', () => void poll.reload());
  useServerEventHandler('caption:progress', () => {
    setLoaded(true);
    setLoading(false);
  });
  useServerEventHandler('model:loading', () => {
    setLoading(true);
    setMemoryMessage(t('advancedModel.memory.loading'));
  });
  useServerEventHandler('model:loaded', () => {
    setLoading(false);
    setLoaded(true);
    setMemoryMessage('');
  });
  useServerEventHandler('model:unloaded', () => {
    setLoading(false);
    setLoaded(false);
    setMemoryMessage('');
  });
  useServerEventHandler<unknown>('model:load-error', (payload) => {
    setLoading(false);
    const error = payload !== null && typeof payload === 'object' ? (payload as { error?: unknown }).error : undefined;
    setMemoryMessage(loadErrorMessage(typeof error === 'string' ? error : ''));
  });
  useServerEventHandler<unknown>('gemma:download-progress', (payload) => {
    const effect = downloadProgressEffect(payload);
    if (effect.pulling !== undefined) setPulling(effect.pulling);
    if (effect.progress !== undefined) setProgress(effect.progress);
    if (effect.message !== undefined) setMessage(effect.message);
  });
  useServerEventHandler<unknown>('gemma:download-complete', (payload) => {
    setPulling(false);
    const errors = completionErrors(payload);
    setMessage(errors > 0 ? { key: 'advancedModel.download.finishedWithErrors', params: { count: errors } } : null);
    void poll.reload();
  });

  if (!state) return null;

  const caps = state.capabilities;
  const enabled = state.settings.enabled;
  const enoughMemory = caps.totalMemoryGB >= MIN_MEMORY_GB;

  const toggle = async () => {
    const next = !enabled;
    setSwitching(true);
    setSwitchError(null);
    // A state read already on its way predates the switch: its answer must not flip it back.
    ++generation.current;
    try {
      // apiJson throws on a refusal, which must not show as the new state.
      await requestJson('/api/advanced-model/toggle', { method: 'POST', body: JSON.stringify({ enabled: next }) });
      if (!mounted.current) return;
      setState((s) => (s ? { ...s, settings: { ...s.settings, enabled: next }, loaded: next ? s.loaded : false } : s));
      if (!next) {
        setLoading(false);
        setLoaded(false);
        setMemoryMessage('');
      }
    } catch (e) {
      console.error(`${LOG} toggle failed:`, e);
      if (mounted.current) setSwitchError(errorText(e));
    } finally {
      if (mounted.current) setSwitching(false);
    }
    // What the server holds now, whatever the answer said.
    await poll.refresh();
  };

  const choose = async (path: string, body: unknown, local: (s: PanelState) => PanelState, failure: string) => {
    setMemoryMessage('');
    try {
      await post(path, body);
      if (mounted.current) setState((s) => (s ? local(s) : s));
    } catch (e) {
      console.error(`${LOG} ${failure}`, e);
    }
    await poll.refresh();
  };
  const chooseFamily = (family: ModelFamily) =>
    choose('/api/advanced-model/family', { family }, (s) => ({ ...s, settings: { ...s.settings, family } }), 'family change failed:');
  const chooseGemma = (size: string) =>
    choose('/api/advanced-model/size', { size }, (s) => ({ ...s, settings: { ...s.settings, size } }), 'size change failed:');
  const chooseQwen = (size: string) =>
    choose('/api/advanced-model/qwen-size', { size }, (s) => ({ ...s, settings: { ...s.settings, qwenSize: size } }), 'qwen size change failed:');

  const pull = async () => {
    const ok = await confirmModelDownload(t, t('common:action.cancel'));
    if (!ok || !mounted.current) return;
    setPulling(true);
    setMessage({ key: 'advancedModel.download.pulling' });
    try {
      const res = await post('/api/advanced-model/ollama-pull');
      if (res.ok || res.status === 409 || !mounted.current) return;
      let body = '';
      try {
        body = await res.text();
      } catch {
        body = '';
      }
      setPulling(false);
      setMessage({ raw: serverText(body) || `HTTP ${res.status}` });
    } catch (e) {
      if (!mounted.current) return;
      setPulling(false);
      setMessage({ raw: errorText(e) });
    }
  };

  const openOllamaPage = () =>
    confirmAndOpenUrl({
      url: OLLAMA_DOWNLOAD_URL,
      message: t('advancedModel.ollama.internetWarning.body'),
      title: t('advancedModel.ollama.internetWarning.title'),
      okLabel: t('advancedModel.ollama.internetWarning.confirm'),
      dialogFailedText: t('advancedModel.ollama.internetWarning.dialogFailed'),
      openFailedText: t('advancedModel.ollama.internetWarning.openFailed'),
    });

  const load = async () => {
    try {
      await requestJson('/api/advanced-model/load', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
    } catch (e) {
      if (mounted.current) setMemoryMessage(loadErrorMessage(e instanceof Error ? e.message : String(e)));
    }
  };
  const unload = async () => {
    try {
      await requestJson('/api/advanced-model/unload', { method: 'POST' });
    } catch {
      // the server's events tell what happened
    }
  };

  const gpuText =
    caps.gpuAcceleration === 'metal'
      ? t('advancedModel.gpu.metal')
      : caps.gpuAcceleration === 'cuda'
        ? t('advancedModel.gpu.cuda')
        : t('advancedModel.gpu.cpuOnly');

  return (
    <div className="space-y-3" data-testid="advanced-model">
      <div className="flex items-start justify-between gap-4">
        <p className="whitespace-pre-line text-sm text-text-secondary">{t('advancedModel.description')}</p>
        {enoughMemory && (
          <Toggle
            on={enabled}
            label={t('advancedModel.title')}
            onToggle={() => void toggle()}
            disabled={switching}
            testId="tier3-toggle"
          />
        )}
      </div>
      {switchError !== null && (
        <p role="alert" className="text-sm text-status-red" data-testid="tier3-toggle-error">
          {switchError}
        </p>
      )}
      {enabled && (
        <div className="space-y-3" data-testid="tier3-details">
          <p className="text-sm text-text-secondary" data-testid="advanced-system-info">
            {t('advancedModel.systemInfo', { ram: caps.totalMemoryGB, diskFree: caps.diskFreeGB })}
            {caps.gpu ? `, ${caps.gpu}` : ''}
            {` — ${gpuText}`}
          </p>
          {!enoughMemory ? (
            <div className="rounded-md border border-status-red/40 bg-status-red/10 p-3 text-sm text-status-red" role="alert">
              {t('advancedModel.notEnoughMemory')}
            </div>
          ) : (
            <>
              <FamilyChooser family={state.settings.family} onChoose={(f) => void chooseFamily(f)} />
              <SizeList
                state={state}
                showAll={showAll}
                onShowAll={setShowAll}
                onQwen={(id) => void chooseQwen(id)}
                onGemma={(id) => void chooseGemma(id)}
              />
              <Readiness state={state} pulling={pulling} progress={progress} message={message} onPull={() => void pull()} />
              {state.ollamaAvailable === false && <OllamaMissing platform={state.platform} onOpen={() => void openOllamaPage()} />}
              {!state.ollamaVersionOk && state.ollamaVersion !== '' && (
                <UpgradeBox running={state.ollamaVersion} required={state.ollamaVersionRequired} />
              )}
              {state.ollamaModelPulled && (
                <MemoryBlock
                  state={state}
                  loading={loading}
                  loaded={loaded}
                  memoryMessage={memoryMessage}
                  onLoad={() => void load()}
                  onUnload={() => void unload()}
                />
              )}
            </>
          )}
        </div>
      )}
    </div>
  );
}

function FamilyChooser({ family, onChoose }: { family: ModelFamily; onChoose: (f: ModelFamily) => void }) {
  const { t } = useTranslation('settings');
  return (
    <div>
      <h4 className="mb-1 text-sm font-medium text-text-primary">{t('advancedModel.family.title')}</h4>
      <div className="flex gap-2" role="radiogroup">
        {(['gemma4', 'qwen-vl'] as const).map((f) => (
          <button
            key={f}
            type="button"
            role="radio"
            aria-checked={family === f}
            data-testid={`family-button-${f}`}
            onClick={() => onChoose(f)}
            className={clsx(
              'rounded-md border px-3 py-1.5 text-sm',
              family === f ? 'border-accent bg-accent-subtle font-medium text-accent' : 'border-border text-text-secondary hover:bg-surface-raised',
            )}
          >
            {t(`advancedModel.family.${f}`)}
          </button>
        ))}
      </div>
    </div>
  );
}

interface SizeItem {
  id: string;
  label: string;
  totalSizeBytes: number;
  minRamGB: number;
  subtitle: string;
}

function SizeList({
  state,
  showAll,
  onShowAll,
  onQwen,
  onGemma,
}: {
  state: PanelState;
  showAll: boolean;
  onShowAll: (v: boolean) => void;
  onQwen: (id: string) => void;
  onGemma: (id: string) => void;
}) {
  const { t } = useTranslation('settings');
  const total = state.capabilities.totalMemoryGB;
  const qwen = state.settings.family === 'qwen-vl';
  const items: SizeItem[] = qwen
    ? QWEN_SIZES.map((q) => ({ id: q.id, label: q.label, totalSizeBytes: q.totalSizeBytes, minRamGB: q.minRamGB, subtitle: t(q.subtitleKey) }))
    : state.models.map((m) => {
        const size = m.id.slice(GEMMA_PREFIX.length);
        return { id: size, label: size.toUpperCase(), totalSizeBytes: m.totalSizeBytes, minRamGB: m.minRamGB, subtitle: m.description };
      });
  // Before a Gemma model is pulled every size is listed, so the user sees what exists.
  const view = sizeListView(items, total, showAll, qwen || state.ollamaModelPulled);
  const chosen = qwen ? state.settings.qwenSize : state.settings.size;
  return (
    <div className="space-y-1.5" role="radiogroup" data-testid="model-size-list">
      {view.shown.map((item) => {
        const warn = needsMoreMemory(item.minRamGB, total);
        return (
          <button
            key={item.id}
            type="button"
            role="radio"
            aria-checked={chosen === item.id}
            disabled={warn}
            data-size={item.id}
            onClick={() => (qwen ? onQwen(item.id) : onGemma(item.id))}
            className={clsx(
              'block w-full rounded-md border px-3 py-2 text-left disabled:cursor-not-allowed disabled:opacity-60',
              chosen === item.id ? 'border-accent bg-accent-subtle' : 'border-border hover:bg-surface-raised',
            )}
          >
            <span className="text-sm font-medium text-text-primary">{item.label}</span>{' '}
            <span className="text-xs text-text-secondary" data-testid={`size-annotation-${item.id}`} data-warn={warn ? 'true' : 'false'}>
              {t('models.tier3.memoryFootprint', { size: footprintGB(item.totalSizeBytes) })}
              {warn && (
                <>
                  {' '}
                  <span className="text-status-red">{t('models.tier3.memoryWarning', { available: total })}</span>
                </>
              )}
            </span>
            <span className="block text-xs text-text-tertiary">{item.subtitle}</span>
          </button>
        );
      })}
      {view.hiddenCount > 0 && (
        <button type="button" data-testid="modelsize-show-more" className="text-sm text-accent" onClick={() => onShowAll(true)}>
          {t('advancedModel.modelSize.showMore', { count: view.hiddenCount })}
        </button>
      )}
      {view.showHide && (
        <button type="button" data-testid="modelsize-show-more" className="text-sm text-accent" onClick={() => onShowAll(false)}>
          {t('advancedModel.modelSize.hideMore')}
        </button>
      )}
    </div>
  );
}

function messageText(t: (k: string, p?: Record<string, unknown>) => string, m: PanelMessage): string {
  return 'key' in m ? t(m.key, m.params) : m.raw;
}

function Readiness({
  state,
  pulling,
  progress,
  message,
  onPull,
}: {
  state: PanelState;
  pulling: boolean;
  progress: PullProgress | null;
  message: PanelMessage | null;
  onPull: () => void;
}) {
  const { t } = useTranslation('settings');
  const label = chosenModelLabel(state);
  if (label === null) return null;
  return (
    <div className="space-y-1" data-testid="model-readiness">
      {state.ollamaModelPulled ? (
        <p className="text-sm text-status-green">
          ✓ {t('advancedModel.download.ready', { model: label, size: '' })} {t('advancedModel.download.readyOllama')}
        </p>
      ) : (
        state.ollamaAvailable && (
          <button
            type="button"
            data-testid="ollama-pull-button"
            disabled={pulling}
            onClick={onPull}
            className="rounded-md bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover disabled:opacity-60"
          >
            {pulling ? t('advancedModel.download.pulling') : t('advancedModel.download.pullButton', { model: label })}
          </button>
        )
      )}
      {progress && (
        <p className="text-xs text-text-secondary" data-testid="pull-progress">
          {t('advancedModel.download.downloadProgress', { label: progress.label })}
          {progressFigures(progress)}
        </p>
      )}
      {message && (
        <p className={clsx('text-xs', isWarningMessage(message) ? 'text-status-red' : 'text-text-secondary')} data-testid="pull-message">
          {messageText(t, message)}
        </p>
      )}
    </div>
  );
}

const OLLAMA_HELP: Record<Platform, { message: string; info: string }> = {
  linux: { message: 'advancedModel.ollama.message.linux', info: 'advancedModel.ollama.linuxInfo' },
  macos: { message: 'advancedModel.ollama.message.darwin', info: 'advancedModel.ollama.macosInfo' },
  windows: { message: 'advancedModel.ollama.message.win32', info: 'advancedModel.ollama.windowsInfo' },
};

function OllamaMissing({ platform, onOpen }: { platform: string; onOpen: () => void }) {
  const { t } = useTranslation('settings');
  const { message, info } = OLLAMA_HELP[textPlatform(platform)];
  return (
    <div className="space-y-1 rounded-md border border-status-yellow/40 bg-status-yellow/10 p-3 text-sm" data-testid="ollama-missing">
      <p className="font-medium text-text-primary">{t('advancedModel.ollama.notDetected')}</p>
      <p className="text-text-secondary">{t(message)}</p>
      <p className="text-text-secondary">
        {t('advancedModel.ollama.downloadPrompt')}{' '}
        <button type="button" className="text-accent underline" onClick={onOpen} data-testid="ollama-download-link">
          {t('advancedModel.ollama.url')}
        </button>
        {t(info)}
      </p>
      <p className="text-text-tertiary">{t('advancedModel.ollama.autoUpdate')}</p>
    </div>
  );
}

function UpgradeBox({ running, required }: { running: string; required: string }) {
  const { t } = useTranslation('settings');
  return (
    <div className="space-y-1 rounded-md border border-status-yellow/40 bg-status-yellow/10 p-3 text-sm" data-testid="ollama-upgrade">
      <p className="font-medium text-text-primary">{t('advancedModel.memory.ollamaUpgrade.title')}</p>
      <p className="text-text-secondary">{t('advancedModel.memory.ollamaUpgrade.detail', { running, required })}</p>
      <p className="text-text-secondary">{t('advancedModel.memory.ollamaUpgrade.howTo')}</p>
    </div>
  );
}

function MemoryNoticeView({ message, totalMemoryGB }: { message: string; totalMemoryGB: number }) {
  const { t } = useTranslation('settings');
  const n = memoryNotice(message);
  if (!n) return null;
  const red = (text: string) => (
    <p className="text-sm text-status-red" data-testid="memory-message">
      {text}
    </p>
  );
  switch (n.kind) {
    case 'metalOom':
      return (
        <div className="space-y-1 rounded-md border border-status-yellow/40 bg-status-yellow/10 p-3 text-sm" data-testid="memory-message">
          <p className="font-medium text-text-primary">{t('advancedModel.memory.metalOom.title')}</p>
          <p className="text-text-secondary">{t('advancedModel.memory.metalOom.detail', { totalMemoryGB: n.totalGB })}</p>
          <p className="text-text-secondary">{t('advancedModel.memory.metalOom.suggestion')}</p>
        </div>
      );
    case 'oom':
      return (
        <div className="space-y-1 rounded-md border border-status-yellow/40 bg-status-yellow/10 p-3 text-sm" data-testid="memory-message">
          <p className="font-medium text-text-primary">{t('advancedModel.memory.outOfMemory')}</p>
          <p className="text-text-secondary">{n.detail || t('advancedModel.memory.outOfMemoryDetail', { totalMemoryGB })}</p>
          <p className="text-text-secondary">{t('advancedModel.memory.outOfMemorySuggestion')}</p>
        </div>
      );
    case 'upgrade':
      return <UpgradeBox running={n.running} required={n.required} />;
    case 'ollamaLoad':
      return red(t('advancedModel.memory.ollamaLoadError', { status: n.status, detail: n.detailKey ? t(n.detailKey) : n.detail }));
    case 'loadFailed':
      return red(t('advancedModel.memory.loadFailed', { error: n.detail }));
    case 'text':
      return (
        <p className="text-sm text-text-secondary" data-testid="memory-message">
          {n.text}
        </p>
      );
  }
}

function MemoryBlock({
  state,
  loading,
  loaded,
  memoryMessage,
  onLoad,
  onUnload,
}: {
  state: PanelState;
  loading: boolean;
  loaded: boolean;
  memoryMessage: string;
  onLoad: () => void;
  onUnload: () => void;
}) {
  const { t } = useTranslation('settings');
  const ollamaMissing = state.ollamaAvailable === false;
  const status = ollamaMissing
    ? t('advancedModel.memory.notReady.ollama')
    : loading
      ? t('advancedModel.memory.starting.ollama')
      : loaded
        ? t('advancedModel.memory.loaded')
        : t('advancedModel.memory.notLoaded');
  const button = 'rounded-md border border-border px-3 py-1.5 text-sm hover:bg-surface-raised disabled:opacity-60';
  return (
    <div className="space-y-2 border-t border-border pt-3">
      <h4 id="load-model" className="text-sm font-semibold text-text-primary">
        {t('advancedModel.memory.title')}
      </h4>
      <p className="text-sm text-text-secondary" data-testid="memory-status">
        {status}
      </p>
      {loading ? (
        <p className="flex items-center gap-2 text-sm text-text-secondary">
          <span className="h-2 w-2 animate-pulse rounded-full bg-accent" aria-hidden="true" />
          {t('advancedModel.memory.loading')}
        </p>
      ) : loaded ? (
        <HoverTip text={t('advancedModel.memory.unloadTooltip')}>
          <button type="button" className={button} onClick={onUnload} data-testid="unload-model-button">
            {t('advancedModel.memory.unloadButton')}
          </button>
        </HoverTip>
      ) : (
        <HoverTip text={ollamaMissing ? t('advancedModel.memory.notReady.ollama') : t('advancedModel.memory.loadTooltip')} disabledCapture={ollamaMissing}>
          <button type="button" className={button} onClick={onLoad} disabled={ollamaMissing} data-testid="load-model-button">
            {t('advancedModel.memory.loadButton')}
          </button>
        </HoverTip>
      )}
      <MemoryNoticeView message={memoryMessage} totalMemoryGB={state.capabilities.totalMemoryGB} />
    </div>
  );
}
