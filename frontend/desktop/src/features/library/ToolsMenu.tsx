// The Tools button and its menu: the arrow keys walk it; Escape, Tab out of it or a press outside closes it.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useMenuButton } from '../../components/useMenuButton';

export function ToolsMenu({ onFindDuplicates }: { onFindDuplicates: () => void }) {
  const { t } = useTranslation('library');
  const [open, setOpen] = useState(false);
  const { buttonRef, wrapperProps, buttonProps, menuProps } = useMenuButton(open, setOpen);

  return (
    <div {...wrapperProps} className="relative">
      <button {...buttonProps} data-testid="library-tools" className="rounded-md border border-border px-2.5 py-1 text-sm text-text-secondary hover:bg-surface-raised">
        {t('tools.label')}
      </button>
      {open && (
        <div {...menuProps} aria-label={t('tools.menuLabel')} className="absolute right-0 z-40 mt-1 min-w-[12rem] rounded-md border border-border bg-surface-raised py-1 shadow-lg">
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
