// The custom template's editor: its parts as chips that move (by their buttons or
// by dragging) and go away, the tokens and separators to insert after the chosen
// part, and the template as text.
import clsx from 'clsx';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { exportInput } from './ExportFields';
import { SEPARATOR_PIECES, TEMPLATE_TOKENS, effectiveTemplate, insertPart, movePart, removePart, splitTemplate } from './naming';
import type { ExportLayout } from './useExportLayout';

export function TemplatePartsEditor({ layout, exporting }: { layout: ExportLayout; exporting: boolean }) {
  const { t } = useTranslation('library');
  const { customTemplate, selectedPart, setSelectedPart, storeTemplate } = layout;
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const parts = splitTemplate(customTemplate);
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
        <div className="flex flex-wrap gap-1" data-testid="export-template-parts">
          {parts.map((part, i) => {
            const isExt = part.text === '{ext}';
            return (
              <span
                key={`${i}-${part.text}`}
                role="button"
                tabIndex={exporting ? -1 : 0}
                aria-pressed={selectedPart === i}
                draggable={!exporting}
                data-testid="export-template-part"
                onClick={() => !exporting && setSelectedPart(i)}
                onKeyDown={(e) => {
                  if (exporting || (e.key !== 'Enter' && e.key !== ' ')) return;
                  e.preventDefault();
                  setSelectedPart(i);
                }}
                onDragStart={(e) => {
                  // WebKitGTK starts no drag for an element that sets no drag data.
                  e.dataTransfer.setData('text/plain', String(i));
                  e.dataTransfer.effectAllowed = 'move';
                  setDragFrom(i);
                }}
                onDragOver={(e) => e.preventDefault()}
                onDrop={(e) => {
                  e.preventDefault();
                  if (dragFrom === null || dragFrom === i) return;
                  storeTemplate(movePart(customTemplate, dragFrom, i));
                  setSelectedPart(i);
                  setDragFrom(null);
                }}
                className={clsx(
                  'inline-flex items-center gap-1 rounded-md border px-1.5 py-0.5 font-mono text-xs',
                  selectedPart === i ? 'border-accent bg-accent-subtle text-accent' : 'border-border text-text-primary',
                )}
              >
                {i > 0 && (
                  <ChipButton label={t('export.moveTemplatePartLeft', { part: partText(part.text) })} disabled={exporting} onClick={() => storeTemplate(movePart(customTemplate, i, i - 1))}>
                    ‹
                  </ChipButton>
                )}
                {partText(part.text)}
                {i < parts.length - 1 && !isExt && (
                  <ChipButton label={t('export.moveTemplatePartRight', { part: partText(part.text) })} disabled={exporting} onClick={() => storeTemplate(movePart(customTemplate, i, i + 1))}>
                    ›
                  </ChipButton>
                )}
                {!isExt && parts.length > 1 && (
                  <ChipButton
                    label={t('export.removeTemplatePart', { part: partText(part.text) })}
                    disabled={exporting}
                    onClick={() => {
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

function ChipButton({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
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
