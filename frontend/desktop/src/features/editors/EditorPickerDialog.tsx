// The list dialog in which an editor application is picked, set as default or hidden.
import clsx from 'clsx';
import { useCallback, useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useModalLayer } from '../../components/ModalLayer';
import { useMenuButton } from '../../components/useMenuButton';
import { toggleActionMenu, type PickerState } from './editorStore';
import { editorLabel } from './editors';

export interface Entry {
  id: string;
  name: string;
  isSystemDefault: boolean;
}

interface PickerProps<T extends Entry> {
  kind: 'photo' | 'video';
  state: PickerState<T>;
  defaultId: string;
  titleId: string;
  title: string;
  intro: string;
  hint?: string;
  chooseLabel: string;
  getLabel: string | null;
  cancelLabel: string;
  rowAttribute: boolean;
  onClose: () => void;
  onEdit: (e: T) => void;
  onSetDefault: (e: T) => void;
  onHide: (e: T) => void;
  onChoose: () => void;
  onGet: () => void;
  onEscape: () => void;
}

export function Picker<T extends Entry>(p: PickerProps<T>) {
  const { t } = useTranslation('library');
  const k = (key: string) => `${p.kind}Editor.${key}`;
  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { active: p.state.open, onEscape: p.onEscape, asked: true });
  if (!p.state.open) return null;
  return (
    <div role="presentation"
      ref={layerRef}
      className="fixed inset-0 z-[150] flex items-center justify-center bg-black/50 p-4"
      data-testid={`${p.kind}-editor-picker-backdrop`}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) p.onClose();
      }}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div role="dialog" aria-modal="true" aria-labelledby={p.titleId} data-testid={`${p.kind}-editor-picker`} className="w-full max-w-md rounded-xl border border-border bg-surface p-5 text-text-primary shadow-2xl">
        <h2 id={p.titleId} className="text-lg font-semibold">
          {p.title}
        </h2>
        <p className="mt-1 text-sm text-text-secondary">{p.intro}</p>
        {p.hint && <p className="mt-1 text-xs text-text-tertiary">{p.hint}</p>}
        <div className="mt-4 max-h-72 space-y-1 overflow-y-auto">
          {p.state.loading ? (
            <p className="animate-pulse text-sm text-text-tertiary">{t(k('pickerLoading'))}</p>
          ) : p.state.entries.length === 0 ? (
            <p className="text-sm text-text-tertiary">{t(k('pickerEmpty'))}</p>
          ) : (
            p.state.entries.map((entry) => (
              <EditorRow key={entry.id} entry={entry} picker={p} isDefault={entry.id === p.defaultId} menuOpen={p.state.menuFor === entry.id} />
            ))
          )}
        </div>
        <div className="mt-5 flex flex-wrap items-center justify-end gap-2">
          <button type="button" onClick={p.onChoose} className="mr-auto rounded-md border border-border px-3 py-1.5 text-sm hover:bg-surface-raised">
            {p.chooseLabel}
          </button>
          {p.getLabel && (
            <button type="button" onClick={p.onGet} className="rounded-md border border-border px-3 py-1.5 text-sm hover:bg-surface-raised">
              {p.getLabel}
            </button>
          )}
          <button type="button" onClick={p.onClose} className="rounded-md px-3 py-1.5 text-sm text-text-secondary hover:bg-surface-raised">
            {p.cancelLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

/** One editor of the list, with its "…" menu (keyboard as every menu button's). */
function EditorRow<T extends Entry>({ entry, picker: p, isDefault, menuOpen }: { entry: T; picker: PickerProps<T>; isDefault: boolean; menuOpen: boolean }) {
  const { t } = useTranslation('library');
  const k = (key: string) => `${p.kind}Editor.${key}`;
  const setOpen = useCallback((open: boolean) => toggleActionMenu(p.kind, open ? entry.id : null), [p.kind, entry.id]);
  const { wrapperProps, buttonProps, menuProps } = useMenuButton(menuOpen, setOpen);
  return (
    <div
      {...wrapperProps}
      {...(p.rowAttribute ? { 'data-photo-editor-row': entry.name } : {})}
      data-testid="editor-row"
      className="relative flex items-center gap-2 rounded-md px-2 py-1 hover:bg-surface-raised"
      onContextMenu={(e) => {
        e.preventDefault();
        if (!entry.isSystemDefault && !menuOpen) setOpen(true);
      }}
    >
      <button type="button" onClick={() => p.onEdit(entry)} className="flex min-w-0 flex-1 items-center gap-2 text-left text-sm">
        <span className="truncate">{editorLabel(entry)}</span>
        {isDefault && <span className="rounded-full bg-accent-subtle px-1.5 py-0.5 text-[10px] font-semibold text-accent">{t(k('defaultBadge'))}</span>}
      </button>
      {!isDefault && (
        <button type="button" aria-label={t(k('setDefault'), { editor: editorLabel(entry) })} onClick={() => p.onSetDefault(entry)} className="rounded px-2 py-0.5 text-xs text-text-secondary hover:bg-surface-overlay">
          {t(k('setDefaultShort'))}
        </button>
      )}
      {!entry.isSystemDefault && (
        <button
          {...buttonProps}
          aria-label={t(k('actions'), { editor: editorLabel(entry) })}
          className="rounded px-2 py-0.5 text-sm text-text-secondary hover:bg-surface-overlay"
        >
          …
        </button>
      )}
      {menuOpen && (
        <div {...menuProps} className="absolute right-0 top-full z-10 min-w-[12rem] rounded-md border border-border bg-surface-raised py-1 shadow-lg">
          <MenuButton onClick={() => p.onEdit(entry)}>{t(k('openCopy'))}</MenuButton>
          {!isDefault && <MenuButton onClick={() => p.onSetDefault(entry)}>{t(k('setDefault'), { editor: editorLabel(entry) })}</MenuButton>}
          <MenuButton danger onClick={() => p.onHide(entry)}>
            {t(k('hideFromList'))}
          </MenuButton>
        </div>
      )}
    </div>
  );
}

function MenuButton({ children, onClick, danger = false }: { children: ReactNode; onClick: () => void; danger?: boolean }) {
  return (
    <button type="button" role="menuitem" onClick={onClick} className={clsx('block w-full px-3 py-1.5 text-left text-sm hover:bg-surface-overlay', danger ? 'text-status-red' : 'text-text-primary')}>
      {children}
    </button>
  );
}
