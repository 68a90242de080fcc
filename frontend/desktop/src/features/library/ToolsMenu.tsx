// The Tools button and its menu; Escape or a press outside closes it.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { modalOpen } from '../../components/ModalLayer';

export function ToolsMenu({ onFindDuplicates }: { onFindDuplicates: () => void }) {
  const { t } = useTranslation('library');
  const [open, setOpen] = useState(false);
  const toolsRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);

  // Escape closes the menu; the overlays' keys belong to the modal layer.
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !modalOpen()) setOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!toolsRef.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  return (
    <div ref={toolsRef} className="relative">
      <button ref={buttonRef} type="button" data-testid="library-tools" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)} className="rounded-md border border-border px-2.5 py-1 text-sm text-text-secondary hover:bg-surface-raised">
        {t('tools.label')}
      </button>
      {open && (
        <div role="menu" aria-label={t('tools.menuLabel')} className="absolute right-0 z-40 mt-1 min-w-[12rem] rounded-md border border-border bg-surface-raised py-1 shadow-lg">
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              // The review hands focus back to the Tools button, not to this entry that goes away.
              buttonRef.current?.focus();
              setOpen(false);
              onFindDuplicates();
            }}
            className="block w-full px-3 py-1.5 text-left text-sm text-text-primary hover:bg-surface-overlay"
          >
            {t('findDuplicates.action')}
          </button>
        </div>
      )}
    </div>
  );
}
