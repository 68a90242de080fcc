export const card = 'rounded-lg border border-border bg-surface p-4';
export const primaryButton =
  'rounded-md bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-50';
export const secondaryButton =
  'rounded-md border border-border px-3 py-1.5 text-sm text-text-primary hover:bg-surface-raised disabled:cursor-not-allowed disabled:opacity-50';
export const linkButton = 'text-sm font-medium text-accent underline hover:text-accent-hover disabled:cursor-not-allowed disabled:opacity-50';
