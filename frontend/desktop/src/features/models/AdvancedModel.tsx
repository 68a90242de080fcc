import { useTranslation } from 'react-i18next';
import { Toggle } from '../settings/Toggle';
import { MIN_MEMORY_GB } from './advancedState';
import { MemoryBlock } from './MemoryBlock';
import { FamilyChooser, SizeList } from './ModelChoice';
import { OllamaMissing, Readiness, UpgradeBox } from './OllamaSetup';
import { useAdvancedModel } from './useAdvancedModel';
import { aside, joinList } from '../../i18n/punctuation';

export { OLLAMA_POLL_MS, PULL_POLL_MS } from './useAdvancedModel';

export function AdvancedModel() {
  const { t } = useTranslation('settings');
  const panel = useAdvancedModel();
  const { state } = panel;

  if (!state) return null;

  const caps = state.capabilities;
  const enabled = state.settings.enabled;
  const enoughMemory = caps.totalMemoryGB >= MIN_MEMORY_GB;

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
            onToggle={() => void panel.toggle()}
            disabled={panel.switching}
            testId="tier3-toggle"
          />
        )}
      </div>
      {panel.switchError !== null && (
        <p role="alert" className="text-sm text-status-red" data-testid="tier3-toggle-error">
          {panel.switchError}
        </p>
      )}
      {enabled && (
        <div className="space-y-3" data-testid="tier3-details">
          <p className="text-sm text-text-secondary" data-testid="advanced-system-info">
            {aside(joinList(t('advancedModel.systemInfo', { ram: caps.totalMemoryGB, diskFree: caps.diskFreeGB }), ...(caps.gpu ? [caps.gpu] : [])), gpuText)}
          </p>
          {!enoughMemory ? (
            <div className="rounded-md border border-status-red/40 bg-status-red/10 p-3 text-sm text-status-red" role="alert">
              {t('advancedModel.notEnoughMemory')}
            </div>
          ) : (
            <>
              <FamilyChooser family={state.settings.family} onChoose={(f) => void panel.chooseFamily(f)} />
              <SizeList
                state={state}
                showAll={panel.showAll}
                onShowAll={panel.setShowAll}
                onQwen={(id) => void panel.chooseQwen(id)}
                onGemma={(id) => void panel.chooseGemma(id)}
              />
              <Readiness state={state} pulling={panel.pulling} progress={panel.progress} message={panel.message} onPull={() => void panel.pull()} />
              {state.ollamaAvailable === false && <OllamaMissing platform={state.platform} onOpen={() => void panel.openOllamaPage()} />}
              {!state.ollamaVersionOk && state.ollamaVersion !== '' && (
                <UpgradeBox running={state.ollamaVersion} required={state.ollamaVersionRequired} />
              )}
              {state.ollamaModelPulled && (
                <MemoryBlock
                  state={state}
                  loading={panel.loading}
                  loaded={panel.loaded}
                  memoryMessage={panel.memoryMessage}
                  onLoad={() => void panel.load()}
                  onUnload={() => void panel.unload()}
                />
              )}
            </>
          )}
        </div>
      )}
    </div>
  );
}
