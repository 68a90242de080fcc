import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type FocusEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import clsx from 'clsx';

export const TIP_MARGIN = 12;
export const TIP_GAP = 8;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Centred over the anchor, above it when there is room, kept inside the window. */
export function tipPosition(
  anchor: Box,
  tip: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const maxLeft = Math.max(TIP_MARGIN, viewport.width - tip.width - TIP_MARGIN);
  const left = Math.min(Math.max(anchor.left + anchor.width / 2 - tip.width / 2, TIP_MARGIN), maxLeft);
  const above = anchor.top - TIP_GAP - tip.height;
  let top =
    above >= TIP_MARGIN
      ? above
      : Math.min(anchor.top + anchor.height + TIP_GAP, viewport.height - tip.height - TIP_MARGIN);
  top = Math.max(top, TIP_MARGIN);
  return { left, top };
}

export interface HoverTipProps {
  text: ReactNode;
  children: ReactNode;
  className?: string;
  /** Lays a layer over the child so that a disabled button still opens the tip. */
  disabledCapture?: boolean;
}

export function HoverTip({ text, children, className, disabledCapture = false }: HoverTipProps) {
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const wrapper = useRef<HTMLSpanElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const id = useId();

  const place = useCallback(() => {
    const a = wrapper.current?.getBoundingClientRect();
    const b = tip.current?.getBoundingClientRect();
    if (!a || !b) return;
    setPos(
      tipPosition(
        { left: a.left, top: a.top, width: a.width, height: a.height },
        { width: b.width, height: b.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, []);

  useLayoutEffect(() => {
    if (open) place();
  }, [open, place, text]);

  useEffect(() => {
    if (!open) return;
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, place]);

  const onBlur = (e: FocusEvent) => {
    if (!wrapper.current?.contains(e.relatedTarget as Node | null)) setOpen(false);
  };

  return (
    <span
      ref={wrapper}
      className={clsx('relative inline-flex', className)}
      onPointerEnter={() => setOpen(true)}
      onPointerLeave={() => setOpen(false)}
      onFocus={() => setOpen(true)}
      onBlur={onBlur}
      aria-describedby={open ? id : undefined}
    >
      {children}
      {disabledCapture && <span className="absolute inset-0" data-testid="hovertip-disabled-capture" />}
      {createPortal(
        <div
          ref={tip}
          id={id}
          role="tooltip"
          aria-hidden={!open}
          className={clsx(
            'pointer-events-none fixed z-[1000] rounded-md border border-border bg-surface-raised px-2.5 py-1.5 text-sm text-text-primary shadow-lg',
            open ? 'opacity-100' : 'opacity-0',
          )}
          style={{
            maxWidth: 'min(22rem, calc(100vw - 1.5rem))',
            left: pos?.left ?? -9999,
            top: pos?.top ?? -9999,
            visibility: open ? 'visible' : 'hidden',
            transition: 'opacity 150ms, visibility 150ms',
          }}
        >
          {text}
        </div>,
        document.body,
      )}
    </span>
  );
}
