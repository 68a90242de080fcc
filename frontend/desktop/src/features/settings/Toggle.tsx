interface ToggleProps {
  /** null: the state is not known (not read yet); shown as neither on nor off. */
  on: boolean | null;
  label: string;
  onToggle: () => void;
  title?: string;
  disabled?: boolean;
  testId?: string;
}

/** A switch; `aria-pressed` carries its state. */
export function Toggle({ on, label, onToggle, title, disabled, testId }: ToggleProps) {
  return (
    <button
      type="button"
      aria-pressed={on ?? undefined}
      aria-label={label}
      title={title}
      disabled={disabled}
      data-testid={testId}
      onClick={onToggle}
      className={`relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors disabled:opacity-50 ${
        on ? 'bg-accent' : 'bg-border'
      }`}
    >
      <span
        className={`inline-block h-4 w-4 rounded-full bg-white shadow transition-transform ${
          on === null ? 'translate-x-2.5 opacity-60' : on ? 'translate-x-[18px]' : 'translate-x-0.5'
        }`}
      />
    </button>
  );
}
