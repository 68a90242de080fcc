// Square tiles in rows; only the rows near the view are in the document, so
// the number of tile elements stays bounded however long the list grows.
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';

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

interface Props<T> {
  items: readonly T[];
  keyOf: (item: T) => number;
  renderTile: (item: T, index: number) => ReactNode;
  scrollRef: RefObject<HTMLDivElement>;
  /** Below the tiles inside the scrolling box (the load-more sentinel). */
  footer?: ReactNode;
  header?: ReactNode;
}

export function VirtualGrid<T>({ items, keyOf, renderTile, scrollRef, footer, header }: Props<T>) {
  const gridRef = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  // The part of the grid inside both the scrolling box and the window, in grid pixels.
  const [view, setView] = useState<{ top: number; bottom: number } | null>(null);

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

  const rows: ReactNode[] = [];
  for (let r = first; r <= last; r++) {
    const start = r * columns;
    rows.push(
      <div
        key={r}
        className="absolute left-0 right-0 grid"
        style={{ top: r * rowHeight, height: tile, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, columnGap: GAP_PX }}
      >
        {items.slice(start, start + columns).map((item, i) => (
          <div key={keyOf(item)} style={{ height: tile }}>
            {renderTile(item, start + i)}
          </div>
        ))}
      </div>,
    );
  }

  return (
    <div style={{ padding: PADDING_PX }}>
      {header}
      <div ref={gridRef} data-testid="library-grid" data-columns={columns} className="relative" style={{ height }}>
        {rows}
      </div>
      {footer}
    </div>
  );
}
