import { useTranslation } from 'react-i18next';

/** A read that failed, said in place of its list, with a way to ask again. */
export function LoadFailed({ error, onRetry }: { error: string; onRetry: () => void }) {
  const { t } = useTranslation('common');
  return (
    <div className="flex flex-col items-start gap-2 text-sm">
      <p role="alert" className="text-status-red">
        {t('error.loadFailed', { error })}
      </p>
      <button type="button" onClick={onRetry} className="rounded-md border border-border px-3 py-1 text-text-primary hover:bg-surface-raised">
        {t('pageError.retry')}
      </button>
    </div>
  );
}
