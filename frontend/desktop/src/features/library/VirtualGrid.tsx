// Square tiles in rows; only the rows near the view are in the document, so
// the number of tile elements stays bounded however long the list grows.
import { useLayoutEffect, useRef, useState, type MutableRefObject, type ReactNode, type RefObject } from 'react';

export const MIN_TILE_PX = 160;
export const GAP_PX = 12;
export const OVERSCAN_ROWS = 3;
const PADDING_PX = 16;
// jsdom and a not-yet-laid-out container measure 0; assume a window then.
const FALLBACK = { width: 960, height: 720 };

export interface GridGeometry {
  columns: number;
  tile: number;
  rowHeight: number;
}

export function gridGeometry(width: number): GridGeometry {
  const columns = Math.max(1, Math.floor((width + GAP_PX) / (MIN_TILE_PX + GAP_PX)));
  const tile = Math.max(1, (width - GAP_PX * (columns - 1)) / columns);
  return { columns, tile, rowHeight: tile + GAP_PX };
}

export function visibleRows(scrollTop: number, viewport: number, rowHeight: number, rowCount: number, overscan = OVERSCAN_ROWS): [number, number] {
  if (rowCount === 0) return [0, -1];
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(rowCount - 1, Math.ceil((scrollTop + viewport) / rowHeight) + overscan);
  return [first, last];
}

/** Where the user is in the grid: the first tile of the top row in view, and how far the view is below that row's top. */
export interface GridPlace {
  key: number;
  offset: number;
}

/** What the page may ask of the grid. */
export interface GridHandle {
  /** The place shown now; null while nothing is laid out. */
  place(): GridPlace | null;
  /** Scrolls back to a place; false when its tile is no longer in the grid. */
  restore(place: GridPlace): boolean;
  /** Scrolls the tile of `key` into view and gives it the focus once it is drawn. */
  focusKey(key: number): boolean;
}

interface Props<T> {
  items: readonly T[];
  keyOf: (item: T) => number;
  renderTile: (item: T, index: number) => ReactNode;
  scrollRef: RefObject<HTMLDivElement>;
  /** Below the tiles inside the scrolling box (the load-more sentinel). */
  footer?: ReactNode;
  header?: ReactNode;
  handleRef?: MutableRefObject<GridHandle | null>;
}

export function VirtualGrid<T>({ items, keyOf, renderTile, scrollRef, footer, header, handleRef }: Props<T>) {
  const gridRef = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  // The part of the grid inside both the scrolling box and the window, in grid pixels.
  const [view, setView] = useState<{ top: number; bottom: number } | null>(null);

  const measureNow = useRef<() => void>(() => {});
  useLayoutEffect(() => {
    const el = scrollRef.current;
    const grid = gridRef.current;
    if (!el || !grid) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const g = grid.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      const clipTop = Math.max(box.top, 0);
      const clipBottom = Math.min(box.bottom, window.innerHeight);
      setWidth(grid.clientWidth);
      setView(clipBottom > clipTop ? { top: clipTop - g.top, bottom: clipBottom - g.top } : null);
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    measureNow.current = measure;
    // Capture catches the scrolling of any box around the grid.
    window.addEventListener('scroll', schedule, { capture: true, passive: true });
    window.addEventListener('resize', schedule);
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
    ro?.observe(el);
    ro?.observe(grid);
    return () => {
      window.removeEventListener('scroll', schedule, { capture: true });
      window.removeEventListener('resize', schedule);
      ro?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [scrollRef]);

  const measured = width > 0 && view !== null && view.bottom - view.top > 0;
  const { columns, tile, rowHeight } = gridGeometry(measured ? width : FALLBACK.width);
  const rowCount = Math.ceil(items.length / columns);
  const top = measured ? Math.max(0, view.top) : 0;
  const viewport = measured ? view.bottom - Math.max(0, view.top) : FALLBACK.height;
  const [first, last] = visibleRows(top, Math.max(0, viewport), rowHeight, rowCount);
  const height = rowCount > 0 ? rowCount * rowHeight - GAP_PX : 0;

  // One flat list of tiles keyed by their item: a tile that moves to another row
  // (a file arrived above it) stays the same element, and keeps the focus.
  const tiles: ReactNode[] = [];
  for (let r = first; r <= last; r++) {
    for (let c = 0; c < columns; c++) {
      const index = r * columns + c;
      const item = items[index];
      if (item === undefined) break;
      tiles.push(
        <div key={keyOf(item)} className="absolute" style={{ top: r * rowHeight, left: c * (tile + GAP_PX), width: tile, height: tile }}>
          {renderTile(item, index)}
        </div>,
      );
    }
  }

  // The tile to focus once it is drawn, by key.
  const [wantFocus, setWantFocus] = useState<number | null>(null);
  useLayoutEffect(() => {
    if (wantFocus === null) return;
    const el = gridRef.current?.querySelector<HTMLElement>(`[data-media-id="${wantFocus}"]`);
    if (!el) return;
    setWantFocus(null);
    el.focus({ preventScroll: true });
    // Looked for again whenever other rows or items are drawn.
  }, [wantFocus, first, last, items]);

  const now = useRef({ items, keyOf });
  now.current = { items, keyOf };
  useLayoutEffect(() => {
    if (!handleRef) return;
    // The grid's top in the scrolling box's content.
    const gridTop = (box: HTMLElement, grid: HTMLElement) => grid.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    // Measured now: the page may ask before the grid has drawn at its width.
    const geometryOf = (grid: HTMLElement) => gridGeometry(grid.clientWidth > 0 ? grid.clientWidth : FALLBACK.width);
    const rowTopOf = (key: number) => {
      const box = scrollRef.current;
      const grid = gridRef.current;
      const { items: list, keyOf: keyFn } = now.current;
      if (!grid) return null;
      const { columns: cols, rowHeight: rh, tile: size } = geometryOf(grid);
      const index = list.findIndex((item) => keyFn(item) === key);
      if (!box || !grid || index < 0) return null;
      return { box, size, top: gridTop(box, grid) + Math.floor(index / cols) * rh };
    };
    handleRef.current = {
      place() {
        const box = scrollRef.current;
        const grid = gridRef.current;
        const { items: list, keyOf: keyFn } = now.current;
        if (!box || !grid || list.length === 0) return null;
        const { columns: cols, rowHeight: rh } = geometryOf(grid);
        const below = box.scrollTop - gridTop(box, grid);
        const row = Math.max(0, Math.min(Math.floor(below / rh), Math.ceil(list.length / cols) - 1));
        return { key: keyFn(list[row * cols]!), offset: below - row * rh };
      },
      restore(place) {
        const at = rowTopOf(place.key);
        if (!at) return false;
        at.box.scrollTop = at.top + place.offset;
        measureNow.current();
        return true;
      },
      focusKey(key) {
        const at = rowTopOf(key);
        if (!at) return false;
        const { box, top, size } = at;
        const bottom = top + size;
        if (top < box.scrollTop) box.scrollTop = top;
        else if (bottom > box.scrollTop + box.clientHeight) box.scrollTop = Math.max(top, bottom - box.clientHeight);
        measureNow.current();
        setWantFocus(key);
        return true;
      },
    };
    return () => {
      handleRef.current = null;
    };
  }, [handleRef, scrollRef]);

  return (
    <div style={{ padding: PADDING_PX }}>
      {header}
      <div ref={gridRef} data-testid="library-grid" data-columns={columns} className="relative" style={{ height }}>
        {tiles}
      </div>
      {footer}
    </div>
  );
}
