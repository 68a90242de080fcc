// Loading the model into memory and unloading it, with what the last load said.
import { useTranslation } from 'react-i18next';
import { HoverTip } from '../../components/HoverTip';
import { memoryNotice, type PanelState } from './advancedState';
import { UpgradeBox } from './OllamaSetup';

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

export function MemoryBlock({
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
