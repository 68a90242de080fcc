export const storageButton = 'rounded-md border border-border px-3 py-1 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50';
