import type { ReactNode } from 'react';
import { useSafeAnswer } from './safeAnswer';

export interface InlineConfirmProps {
  title: string;
  message: string;
  /** The answer that acts, and the one that does not. */
  confirm: string;
  cancel: string;
  /** The acting answer removes or deletes something. */
  destructive: boolean;
  onConfirm: () => void;
  onCancel: () => void;
  /** The answer is being carried out: neither answer can be given again meanwhile. */
  busy?: boolean;
  /** The control to go back to on closing, when the question took its place. */
  back?: () => HTMLElement | null;
  /** Lines said after the message (a warning that holds only sometimes). */
  children?: ReactNode;
  testId?: string;
  confirmTestId?: string;
}

/**
 * A question asked in place, beside what it is about, drawn only while it is open. It
 * opens on its safe answer (Cancel), so the key that asked cannot answer yes, and gives
 * the focus back to the control that asked when it closes.
 */
export function InlineConfirm(p: InlineConfirmProps) {
  const cancel = useSafeAnswer(true, p.back);
  return (
    <div className="mt-2 space-y-2 rounded-md border border-border bg-surface-raised p-3 text-sm" role="alertdialog" aria-label={p.title} data-testid={p.testId}>
      <p className="font-medium text-text-primary">{p.title}</p>
      <p className="text-xs text-text-secondary">{p.message}</p>
      {p.children}
      <div className="flex gap-2">
        <button
          data-destructive={p.destructive}
          type="button"
          data-testid={p.confirmTestId}
          disabled={p.busy}
          className="rounded-md bg-status-red px-3 py-1 text-white disabled:opacity-60"
          onClick={p.onConfirm}
        >
          {p.confirm}
        </button>
        <button
          ref={cancel}
          type="button"
          disabled={p.busy}
          className="rounded-md border border-border px-3 py-1 text-text-primary hover:bg-surface-raised disabled:opacity-50"
          onClick={p.onCancel}
        >
          {p.cancel}
        </button>
      </div>
    </div>
  );
}
