// The advanced model panel's data: the server's state read by one poll, the server's
// events, and the user's actions (switch on/off, choose a model, pull, load, unload).
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LONG_REQUEST_TIME_LIMIT_MS, requestAnyStatus, requestJson, serverText } from '../../api/request';
import { useServerEventHandler } from '../../api/events';
import { useLatest } from '../../api/useRequest';
import { SHARED_WORK, useSharedAction } from '../../api/sharedAction';
import { useRunEnded } from '../../api/useRunEnded';
import { errorText } from '../../api/errorText';
import { usePolling } from '../../components/usePolling';
import { confirmModelDownload } from '../../components/confirmModelDownload';
import { confirmAndOpenUrl } from '../settings/externalLink';
import {
  GEMMA_PREFIX,
  OLLAMA_DOWNLOAD_URL,
  completionErrors,
  downloadProgressEffect,
  chosenModelLabel,
  downloadFailure,
  loadErrorMessage,
  MIN_MEMORY_GB,
  memoryNoticeSaid,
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

export function useAdvancedModel() {
  const { t } = useTranslation('settings');
  const [state, setState] = useState<PanelState | null>(null);
  const [pulling, setPulling] = useState(false);
  const [message, setMessage] = useState<PanelMessage | null>(null);
  const [progress, setProgress] = useState<PullProgress | null>(null);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [memoryMessage, setMemoryMessage] = useState('');
  const [showAll, setShowAll] = useState(false);
  // Where each job's line is drawn: nothing before the state is read, the download and load lines
  // only with the model on and memory enough, the download's only with a model chosen, the load's
  // only once the model is there. A result that ends while its line is not drawn is said app-wide
  // and shown once it is.
  const detailsDrawn = state !== null && state.settings.enabled && state.capabilities.totalMemoryGB >= MIN_MEMORY_GB;
  const pullDrawn = detailsDrawn && state !== null && chosenModelLabel(state) !== null;
  const memoryDrawn = detailsDrawn && state !== null && state.ollamaModelPulled;
  // The switch and the load outlive the panel: a return finds them running, and a late failure is said.
  const switchAction = useSharedAction(SHARED_WORK.advancedModelSwitch, `${LOG} toggle failed:`, { showsError: true, drawn: state !== null });
  // The server's own reason (an out-of-memory code stays a code), never the raw answer.
  const loadAction = useSharedAction(SHARED_WORK.advancedModelLoad, `${LOG} load failed:`, {
    drawn: memoryDrawn,
    onTold: (told) => {
      if (!told.failed) return;
      setMemoryMessage(loadErrorMessage(errorText(told.error)));
    },
  });
  // The pull request is the promotion card's too: one at a time, and a late refusal is said.
  const pullAction = useSharedAction(SHARED_WORK.advancedModelPull, `${LOG} pull failed:`, {
    drawn: pullDrawn,
    onTold: (told) => {
      if (!told.failed) return;
      setPulling(false);
      setMessage({ key: 'advancedModel.download.failed', params: { error: errorText(told.error) } });
    },
  });
  // An older answer that arrives late must not undo a newer one.
  const stateRead = useLatest(`${LOG} state fetch failed:`);

  const apply = useCallback((next: PanelState) => {
    setState(next);
    setLoaded(next.loaded);
    setLoading(next.loading);
    if (next.gemmaDownloadError) {
      setPulling(false);
      setMessage(downloadFailure(next.gemmaDownloadError));
    } else if (next.gemmaDownloading) {
      setPulling(true);
    } else {
      setPulling(false);
      if (next.models.some((m) => m.id === GEMMA_PREFIX + next.settings.size && m.downloaded)) setMessage(null);
    }
  }, []);

  const reload = useCallback(
    async (signal?: AbortSignal) => {
      await stateRead.run((own) => requestJson('/api/advanced-model', { signal: signal ?? own }), { ok: (raw) => apply(toPanelState(raw)) });
    },
    [stateRead, apply],
  );

  // One poll for every read of the panel: at mount, every 5 s while Ollama is not there, every 8 s
  // while a download runs, and after events and actions; reads never overlap and each gives up in time.
  const waitingForOllama = state === null || state.ollamaAvailable !== true;
  const pollMs = waitingForOllama ? OLLAMA_POLL_MS : pulling ? PULL_POLL_MS : null;
  const poll = usePolling((signal) => reload(signal), pollMs);

  // A switch an earlier visit started and this one saw end: read what the server holds now
  // (the visit that started it reads after its answer).
  const switchedHere = useRunEnded(switchAction.busy, () => void poll.refresh());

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

  const toggle = async () => {
    if (!state || switchAction.busy) return;
    const next = !state.settings.enabled;
    // A state read already on its way predates the switch: its answer must not flip it back.
    stateRead.cancel();
    switchedHere();
    await switchAction.run(
      // A refusal throws, and must not show as the new state.
      () => requestJson('/api/advanced-model/toggle', { method: 'POST', body: JSON.stringify({ enabled: next }) }),
      {
        ok: () => {
          setState((s) => (s ? { ...s, settings: { ...s.settings, enabled: next }, loaded: next ? s.loaded : false } : s));
          if (!next) {
            setLoading(false);
            setLoaded(false);
            setMemoryMessage('');
          }
        },
      },
    );
    // What the server holds now, whatever the answer said.
    await poll.refresh();
  };

  const choose = async (path: string, body: unknown, local: (s: PanelState) => PanelState, failure: string) => {
    setMemoryMessage('');
    try {
      await post(path, body);
      setState((s) => (s ? local(s) : s));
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
    if (pullAction.busy) return;
    const ok = await confirmModelDownload(t, t('common:action.cancel'));
    if (!ok) return;
    setPulling(true);
    setMessage({ key: 'advancedModel.download.pulling' });
    // A 409: a pull already runs; its events carry on.
    await pullAction.run(async () => {
      const res = await post('/api/advanced-model/ollama-pull');
      if (res.ok || res.status === 409) return;
      let body = '';
      try {
        body = await res.text();
      } catch {
        body = '';
      }
      throw new Error(serverText(body) || t('common:error.status', { status: res.status }));
    });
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

  const load = () => {
    if (loadAction.busy) return Promise.resolve(false);
    setMemoryMessage('');
    // A memory code is said off the panel as the panel's own notice would say it.
    return loadAction.run(() => requestJson('/api/advanced-model/load', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }), {
      describe: (error) => memoryNoticeSaid(loadErrorMessage(errorText(error)), t),
    });
  };
  const unload = async () => {
    try {
      await requestJson('/api/advanced-model/unload', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
    } catch {
      // the server's events tell what happened
    }
  };

  return {
    state,
    switching: switchAction.busy,
    switchError: switchAction.error,
    pulling: pulling || pullAction.busy,
    progress,
    message,
    loading,
    loaded,
    memoryMessage,
    showAll,
    setShowAll,
    toggle,
    chooseFamily,
    chooseGemma,
    chooseQwen,
    pull,
    openOllamaPage,
    load,
    unload,
  };
}
