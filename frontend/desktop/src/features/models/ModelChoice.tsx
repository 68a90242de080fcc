// Choosing the model: its family, then its size.
import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { GEMMA_PREFIX, QWEN_SIZES, footprintGB, needsMoreMemory, sizeListView, type ModelFamily, type PanelState } from './advancedState';

export function FamilyChooser({ family, onChoose }: { family: ModelFamily; onChoose: (f: ModelFamily) => void }) {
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

export function SizeList({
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
