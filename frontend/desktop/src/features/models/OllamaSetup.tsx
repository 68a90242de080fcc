// Getting the model ready through Ollama: its download, and what to do when Ollama is missing or too old.
import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { textPlatform, type Platform } from '../../platform';
import { chosenModelLabel, isWarningMessage, progressFigures, type PanelMessage, type PanelState, type PullProgress } from './advancedState';

function messageText(t: (k: string, p?: Record<string, unknown>) => string, m: PanelMessage): string {
  return t(m.key, m.params);
}

export function Readiness({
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

export function OllamaMissing({ platform, onOpen }: { platform: string; onOpen: () => void }) {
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

export function UpgradeBox({ running, required }: { running: string; required: string }) {
  const { t } = useTranslation('settings');
  return (
    <div className="space-y-1 rounded-md border border-status-yellow/40 bg-status-yellow/10 p-3 text-sm" data-testid="ollama-upgrade">
      <p className="font-medium text-text-primary">{t('advancedModel.memory.ollamaUpgrade.title')}</p>
      <p className="text-text-secondary">{t('advancedModel.memory.ollamaUpgrade.detail', { running, required })}</p>
      <p className="text-text-secondary">{t('advancedModel.memory.ollamaUpgrade.howTo')}</p>
    </div>
  );
}
