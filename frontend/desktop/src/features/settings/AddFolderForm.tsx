// Adding a watched folder: detected backup folders to pick from, the path and label fields.
import { useTranslation } from 'react-i18next';
import { storageButton as button } from './storageButton';
import type { useWatchedFolders } from './useWatchedFolders';

export function AddFolderForm({ list }: { list: ReturnType<typeof useWatchedFolders> }) {
  const { t } = useTranslation('settings');
  const { newPath, setNewPath, newLabel, setNewLabel, detected, error } = list;
  return (
    <>
      {detected.length > 0 && (
        <div className="space-y-1" data-testid="detected-folders">
          <p className="text-sm text-text-secondary">{t('sources.detectedFolders')}</p>
          {detected.map((p) => (
            <button
              key={p}
              type="button"
              className="block max-w-full truncate font-mono text-xs text-accent hover:underline"
              onClick={() => {
                setNewPath(p);
                setNewLabel(t('sources.defaultTovrinLabel'));
              }}
            >
              {p}
            </button>
          ))}
        </div>
      )}

      <section className="space-y-2 rounded-lg border border-border p-4">
        <h3 className="text-base font-medium text-text-primary">{t('sources.addFolder.title')}</h3>
        {error !== '' && (
          <p className="text-sm text-status-red" data-testid="storage-error">
            {error}
          </p>
        )}
        <div className="flex gap-2">
          <input
            value={newPath}
            onChange={(e) => setNewPath(e.target.value)}
            placeholder={t('sources.pathPlaceholder')}
            data-testid="add-folder-path"
            className="min-w-0 flex-1 rounded-md border border-border bg-surface px-2 py-1 font-mono text-sm text-text-primary"
          />
          {newPath !== '' && (
            <button data-destructive={false} type="button" className="px-1 text-text-secondary" title={t('sources.clear')} aria-label={t('sources.clear')} onClick={list.clear}>
              ✕
            </button>
          )}
          <button type="button" className={button} onClick={() => void list.browse()}>
            {t('sources.browse')}
          </button>
        </div>
        <div className="flex gap-2">
          <input
            value={newLabel}
            onChange={(e) => setNewLabel(e.target.value)}
            placeholder={t('sources.labelPlaceholder')}
            data-testid="add-folder-label"
            className="min-w-0 flex-1 rounded-md border border-border bg-surface px-2 py-1 text-sm text-text-primary"
          />
          <button type="button" className={button} disabled={list.adding || newPath.trim() === ''} onClick={() => void list.add()}>
            {list.adding ? t('sources.adding') : t('sources.add')}
          </button>
        </div>
        <button type="button" className="text-sm text-accent hover:underline" onClick={() => void list.detect()}>
          {t('sources.detectButton')}
        </button>
      </section>
    </>
  );
}
