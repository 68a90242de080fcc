// The tile's context menu: at the pointer but inside the window, its entries
// walked by the arrow keys, acting on the tile or on the selection it is part of.
import clsx from 'clsx';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useModalLayer } from '../../components/ModalLayer';
import { walkMenu } from '../../components/useMenuButton';
// The menu's own entries: they must be there the moment the menu opens.
import { EditorEntries } from '../editors/EditorEntries';
import type { GridItem } from './gridItem';

export interface ContextMenuState {
  x: number;
  y: number;
  id: number;
  targetIds: number[];
  /** The tile it was opened on; focus goes back there. */
  opener: HTMLElement | null;
}

const MENU_MARGIN_PX = 4;

/**
 * Where a menu of the given size goes: at the pointer, or on the pointer's other
 * side where it would run off the window, and never outside it.
 */
export function menuPlacement(x: number, y: number, width: number, height: number, viewWidth: number, viewHeight: number): { left: number; top: number } {
  const fit = (at: number, size: number, view: number) =>
    at + size + MENU_MARGIN_PX <= view ? at : Math.max(MENU_MARGIN_PX, Math.min(at - size, view - size - MENU_MARGIN_PX));
  return { left: fit(x, width, viewWidth), top: fit(y, height, viewHeight) };
}

export interface TileMenuProps {
  menu: ContextMenuState;
  /** The menu's one file, when it acts on one. */
  target: GridItem | undefined;
  /** The targets that may be screenshots (not audio), each with its screenshot mark where the browse list knows it. */
  screenshotTargets: readonly { id: number; mark: boolean | undefined }[];
  onClose: () => void;
  onExport: (ids: readonly number[]) => void;
  onScreenshotFix: (fix: { ids: number[]; isScreenshot: boolean }) => void;
  onRemove: (ids: number[]) => void;
}

export function TileContextMenu({ menu, target, screenshotTargets, onClose, onExport, onScreenshotFix, onRemove }: TileMenuProps) {
  const screenshotIds = screenshotTargets.map((s) => s.id);
  const marks = screenshotTargets.map((s) => s.mark);
  const { t } = useTranslation('library');
  const own = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const el = own.current;
    if (!el) {
      setPos(null);
      return;
    }
    const { width, height } = el.getBoundingClientRect();
    setPos(menuPlacement(menu.x, menu.y, width, height, window.innerWidth, window.innerHeight));
  }, [menu]);
  useModalLayer(own, {
    asked: true,
    onEscape: onClose,
    returnFocus: () => menu.opener,
    // The same walk as every menu's; Escape and Tab are the modal layer's here.
    onKey: (e) => {
      if (walkMenu(e, own.current)) e.preventDefault();
    },
  });
  const act = (run: () => void) => () => {
    run();
    onClose();
  };
  return (
    <>
      <div role="presentation"
        className="fixed inset-0 z-50"
        data-testid="context-menu-layer"
        onClick={onClose}
        onContextMenu={(e) => {
          e.preventDefault();
          onClose();
        }}
      />
      <div
        ref={own}
        role="menu"
        data-testid="library-context-menu"
        className="fixed z-50 min-w-[12rem] rounded-md border border-border bg-surface-raised py-1 shadow-xl"
        style={{ left: pos?.left ?? menu.x, top: pos?.top ?? menu.y }}
      >
        <MenuItem onClick={act(() => onExport(menu.targetIds))}>{t('export.menuAction')}</MenuItem>
        {target && target.mimeType.startsWith('image/') && <EditorEntries file={target} kind="photo" closeMenu={onClose} />}
        {target && target.mimeType.startsWith('video/') && <EditorEntries file={target} kind="video" closeMenu={onClose} />}
        {marks.some((m) => m !== true) && (
          <MenuItem onClick={act(() => onScreenshotFix({ ids: screenshotIds, isScreenshot: true }))}>{t('screenshotCorrection.markAsScreenshot')}</MenuItem>
        )}
        {marks.some((m) => m !== false) && (
          <MenuItem onClick={act(() => onScreenshotFix({ ids: screenshotIds, isScreenshot: false }))}>{t('screenshotCorrection.notAScreenshot')}</MenuItem>
        )}
        <MenuItem danger onClick={act(() => onRemove(menu.targetIds))}>
          {t('delete.menuAction')}
        </MenuItem>
      </div>
    </>
  );
}

function MenuItem({ children, onClick, danger = false }: { children: ReactNode; onClick: () => void; danger?: boolean }) {
  return (
    <button type="button" role="menuitem" data-destructive={danger} onClick={onClick} className={clsx('block w-full px-3 py-1.5 text-left text-sm hover:bg-surface-overlay', danger ? 'text-status-red' : 'text-text-primary')}>
      {children}
    </button>
  );
}
