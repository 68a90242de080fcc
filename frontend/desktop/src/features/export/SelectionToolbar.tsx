import clsx from 'clsx';
import { useTranslation } from 'react-i18next';

export interface SelectionAction {
  id: string;
  label: string;
  variant?: 'danger' | 'primary';
  onClick: () => void;
}

export interface SelectionToolbarProps {
  count: number;
  actions: readonly SelectionAction[];
  onClear: () => void;
  clearLabel: string;
}

/** The bar of actions for the selected files, across the bottom of its view. */
export function SelectionToolbar({ count, actions, onClear, clearLabel }: SelectionToolbarProps) {
  const { t } = useTranslation('library');
  if (count <= 0) return null;
  return (
    <div
      role="toolbar"
      aria-label={t('select.toolbar')}
      data-testid="selection-toolbar"
      className="flex items-center gap-2 border-t border-border bg-surface px-4 py-2 shadow-[0_-4px_12px_rgba(0,0,0,0.08)]"
    >
      <span className="inline-flex h-7 min-w-[1.75rem] items-center justify-center rounded-full bg-accent px-2 text-sm font-semibold text-white">{count}</span>
      {actions.map((a) => (
        <button
          key={a.id}
          type="button"
          data-destructive={a.variant === 'danger'}
          onClick={a.onClick}
          className={clsx(
            'rounded-md px-3 py-1.5 text-sm',
            a.variant === 'danger' && 'bg-status-red/10 text-status-red hover:bg-status-red/20',
            a.variant === 'primary' && 'bg-accent font-semibold text-white hover:bg-accent-hover',
            !a.variant && 'text-text-primary hover:bg-surface-raised',
          )}
        >
          {a.label}
        </button>
      ))}
      <button type="button" onClick={onClear} className="ml-auto text-sm text-text-secondary hover:text-text-primary">
        {clearLabel}
      </button>
    </div>
  );
}
