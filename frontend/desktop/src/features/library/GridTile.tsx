import { memo, useCallback, type MouseEvent } from 'react';
import type { GridItem } from './gridItem';
import { MediaTile } from './MediaTile';

/** One stable set of handlers for all tiles, so scrolling renders only the tiles that appear. */
export interface TileActions {
  click: (e: MouseEvent, index: number) => void;
  toggle: (index: number) => void;
  contextMenu: (at: { x: number; y: number; opener: HTMLElement | null }, id: number) => void;
}

export const GridTile = memo(function GridTile({ item, index, selected, selectionMode, actions }: { item: GridItem; index: number; selected: boolean; selectionMode: boolean; actions: TileActions }) {
  const onClick = useCallback((e: MouseEvent) => actions.click(e, index), [actions, index]);
  const onToggle = useCallback(() => actions.toggle(index), [actions, index]);
  const onContextMenu = useCallback(
    (e: MouseEvent) => {
      e.preventDefault();
      actions.contextMenu({ x: e.clientX, y: e.clientY, opener: e.currentTarget instanceof HTMLElement ? e.currentTarget : null }, item.id);
    },
    [actions, item.id],
  );
  const onMenuKey = useCallback((x: number, y: number, opener: HTMLElement) => actions.contextMenu({ x, y, opener }, item.id), [actions, item.id]);
  return <MediaTile {...item} selected={selected} selectionMode={selectionMode} onClick={onClick} onToggleSelect={onToggle} onContextMenu={onContextMenu} onMenuKey={onMenuKey} />;
});
