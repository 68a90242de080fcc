import { useTranslation } from 'react-i18next';

/** The reason of the read that failed, or a whole line of the view's own that says which read it was. */
type Failure = { error: string; line?: never } | { line: string; error?: never };

/** A read that failed, said in place of its list, with a way to ask again. */
export function LoadFailed({ onRetry, ...failure }: Failure & { onRetry: () => void }) {
  const { t } = useTranslation('common');
  return (
    <div className="flex flex-col items-start gap-2 text-sm">
      <p role="alert" className="text-status-red">
        {failure.line ?? t('error.loadFailed', { error: failure.error })}
      </p>
      <button type="button" onClick={onRetry} className="rounded-md border border-border px-3 py-1 text-text-primary hover:bg-surface-raised">
        {t('pageError.retry')}
      </button>
    </div>
  );
}
