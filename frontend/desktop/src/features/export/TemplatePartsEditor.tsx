// The custom template's editor: its parts as chips that move (by their buttons or
// by dragging) and go away, the tokens and separators to insert after the chosen
// part, and the template as text.
import clsx from 'clsx';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { exportInput } from './ExportFields';
import { SEPARATOR_PIECES, TEMPLATE_TOKENS, effectiveTemplate, insertPart, movePartTo, removePart, splitTemplate } from './naming';
import type { ExportLayout } from './useExportLayout';

export function TemplatePartsEditor({ layout, exporting }: { layout: ExportLayout; exporting: boolean }) {
  const { t } = useTranslation('library');
  const { customTemplate, selectedPart, setSelectedPart, storeTemplate } = layout;
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const parts = splitTemplate(customTemplate);
  // After a move or removal by its buttons, focus follows the part (or lands on its neighbour).
  const partsRef = useRef<HTMLDivElement>(null);
  const refocus = useRef<{ index: number; action: ChipAction | null } | null>(null);
  useLayoutEffect(() => {
    const want = refocus.current;
    refocus.current = null;
    if (!want) return;
    const chips = partsRef.current?.querySelectorAll<HTMLElement>('[data-testid="export-template-part"]');
    const chip = chips?.[Math.min(want.index, chips.length - 1)];
    if (!chip) return;
    const order: ChipAction[] = want.action === 'left' ? ['left', 'right', 'select'] : want.action === 'right' ? ['right', 'left', 'select'] : ['select'];
    const button = order.map((a) => chip.querySelector<HTMLElement>(`[data-chip-action="${a}"]:not(:disabled)`)).find(Boolean);
    button?.focus({ preventScroll: true });
  }, [customTemplate]);
  // A move by ‹ or › selects the moved part, as a drop does; focus goes with it.
  const move = (from: number, to: number, action: ChipAction) => {
    const r = movePartTo(customTemplate, from, to);
    refocus.current = { index: r.selected ?? to, action };
    storeTemplate(r.template);
    setSelectedPart(r.selected);
  };
  // Parts keyed by their text and its occurrence, so a chip keeps its element when it moves.
  const seen = new Map<string, number>();
  const keys = parts.map((part) => {
    const n = seen.get(part.text) ?? 0;
    seen.set(part.text, n + 1);
    return `${part.text}#${n}`;
  });
  const partText = (text: string) => (text === ' ' ? t('export.literal.space') : text);
  const insert = (text: string) => {
    const r = insertPart(customTemplate, selectedPart, text);
    storeTemplate(r.template);
    setSelectedPart(r.selected);
  };
  const insertButton = 'rounded-md border border-border px-1.5 py-0.5 font-mono text-xs text-text-secondary hover:bg-surface-raised disabled:opacity-40';
  return (
    <div data-testid="export-custom-editor" className="space-y-2 rounded-lg border border-border p-3">
      <div data-testid="export-custom-editor-grid" className="grid gap-2">
        <p className="text-sm font-medium text-text-primary">{t('export.templatePartsLabel')}</p>
        <div ref={partsRef} className="flex flex-wrap gap-1" data-testid="export-template-parts">
          {parts.map((part, i) => {
            const isExt = part.text === '{ext}';
            return (
              <span
                key={keys[i]}
                // A group of its own buttons: select, move and remove are each a control, none nested in another.
                role="group"
                aria-label={partText(part.text)}
                draggable={!exporting}
                data-testid="export-template-part"
                onDragStart={(e) => {
                  // WebKitGTK starts no drag for an element that sets no drag data.
                  e.dataTransfer.setData('text/plain', String(i));
                  e.dataTransfer.effectAllowed = 'move';
                  setDragFrom(i);
                }}
                onDragOver={(e) => e.preventDefault()}
                onDrop={(e) => {
                  e.preventDefault();
                  // Only our own drag moves a part: text dropped from elsewhere carries other data.
                  const from = dragFrom;
                  setDragFrom(null);
                  if (from === null || from === i || e.dataTransfer.getData('text/plain') !== String(from)) return;
                  const r = movePartTo(customTemplate, from, i);
                  storeTemplate(r.template);
                  setSelectedPart(r.selected);
                }}
                className={clsx(
                  'inline-flex items-center gap-1 rounded-md border px-1.5 py-0.5 font-mono text-xs',
                  selectedPart === i ? 'border-accent bg-accent-subtle text-accent' : 'border-border text-text-primary',
                )}
              >
                {i > 0 && (
                  <ChipButton action="left" label={t('export.moveTemplatePartLeft', { part: partText(part.text) })} disabled={exporting} onClick={() => move(i, i - 1, 'left')}>
                    ‹
                  </ChipButton>
                )}
                <button
                  type="button"
                  aria-pressed={selectedPart === i}
                  data-chip-action="select"
                  disabled={exporting}
                  onClick={() => setSelectedPart(i)}
                  className="px-0.5"
                >
                  {partText(part.text)}
                </button>
                {i < parts.length - 1 && !isExt && (
                  <ChipButton action="right" label={t('export.moveTemplatePartRight', { part: partText(part.text) })} disabled={exporting} onClick={() => move(i, i + 1, 'right')}>
                    ›
                  </ChipButton>
                )}
                {!isExt && parts.length > 1 && (
                  <ChipButton
                    action="remove"
                    label={t('export.removeTemplatePart', { part: partText(part.text) })}
                    disabled={exporting}
                    onClick={() => {
                      refocus.current = { index: i, action: null };
                      storeTemplate(removePart(customTemplate, i));
                      setSelectedPart(null);
                    }}
                  >
                    x
                  </ChipButton>
                )}
              </span>
            );
          })}
        </div>
        <p className="text-sm font-medium text-text-primary">{t('export.addTokenLabel')}</p>
        <div className="flex flex-wrap gap-1">
          {TEMPLATE_TOKENS.map((token) => (
            <button key={token} type="button" aria-label={t('export.insertToken', { token })} disabled={exporting || token === '{ext}'} onClick={() => insert(token)} className={insertButton}>
              {token}
            </button>
          ))}
        </div>
        <p className="text-sm font-medium text-text-primary">{t('export.addSeparatorLabel')}</p>
        <div className="flex flex-wrap gap-1">
          {SEPARATOR_PIECES.map((piece) => (
            <button
              key={piece.key}
              type="button"
              aria-label={t('export.insertSeparator', { separator: t(`export.literal.${piece.key}`) })}
              disabled={exporting}
              onClick={() => insert(piece.text)}
              className={insertButton}
            >
              {t(`export.literal.${piece.key}`)}
            </button>
          ))}
        </div>
      </div>
      <input
        id="export-custom-template"
        aria-label={t('export.customTemplateLabel')}
        value={layout.templateText}
        placeholder={t('export.customTemplatePlaceholder')}
        disabled={exporting}
        onChange={(e) => layout.typeTemplate(e.target.value)}
        onBlur={() => storeTemplate(effectiveTemplate(layout.templateText))}
        className={clsx(exportInput, 'w-full font-mono')}
      />
    </div>
  );
}

type ChipAction = 'left' | 'right' | 'remove' | 'select';

function ChipButton({ action, label, disabled, onClick, children }: { action: ChipAction; label: string; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      data-chip-action={action}
      data-destructive={action === 'remove'}
      aria-label={label}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      className="px-0.5 text-text-tertiary hover:text-text-primary disabled:opacity-40"
    >
      {children}
    </button>
  );
}
