import type { MouseEvent } from 'react';

/**
 * The click and state of a Previous or Next button. At an end it is marked
 * disabled (aria-disabled) but stays focusable: a disabled button would drop the
 * focus, and a key held on it would carry on from wherever the focus went next.
 * The click does not reach the backdrop behind the button.
 */
export function stepButton(canStep: boolean, step: () => void) {
  return {
    'aria-disabled': !canStep,
    onClick: (e: MouseEvent) => {
      e.stopPropagation();
      if (canStep) step();
    },
  };
}
