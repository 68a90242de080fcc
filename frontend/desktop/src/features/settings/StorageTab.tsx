// The storage tab: the watched folders (useWatchedFolders) with the sync folder
// first, and changing the sync folder, which restarts the server (useSyncFolder).
import { useTranslation } from 'react-i18next';
import { LoadFailed } from '../../components/LoadFailed';
import { lastSegment, type WatchedFolder } from './storage';
// The hooks load first, so the chunk this tab shares with the connection tab keeps its name.
import { useSyncFolder } from './useSyncFolder';
import { useWatchedFolders } from './useWatchedFolders';
import { AddFolderForm } from './AddFolderForm';
import { FolderList } from './FolderList';
import { RestartFailed, SwitchDialog } from './SwitchDialog';

export { SWITCH_STEP_MS } from './useSyncFolder';

export function StorageTab() {
  const { t } = useTranslation('settings');
  const list = useWatchedFolders();
  const sync = useSyncFolder(list.loadSources);
  const { restart, pending } = sync;
  // With the list unread, the sync folder the server named still shows, so it can be changed.
  const shown: WatchedFolder[] =
    list.loadError === null
      ? list.folders
      : sync.mediaRoot === null
        ? []
        : [{ id: 'sync-folder', type: 'primary', label: lastSegment(sync.mediaRoot), path: sync.mediaRoot, enabled: true, health: 'available', last_error: undefined }];
  // The tab takes the folder change's failure: the sync folder's row says it, or the tab when no such row is drawn.
  const syncRowDrawn = !list.loading && shown.some((f) => f.type === 'primary');

  return (
    <div className="max-w-3xl space-y-6" data-testid="storage-tab">
      <header>
        <h2 className="text-xl font-semibold text-text-primary">{t('sources.title')}</h2>
        <p className="mt-1 text-sm text-text-secondary">{t('sources.description')}</p>
      </header>

      {list.loading ? (
        <p className="text-sm text-text-secondary">{t('sources.loading')}</p>
      ) : (
        <>
          {list.loadError !== null && (
            <div data-testid="folders-load-failed">
              <LoadFailed error={list.loadError} onRetry={() => void list.loadSources()} />
            </div>
          )}
          <FolderList list={list} sync={sync} folders={shown} />
        </>
      )}
      {!syncRowDrawn && sync.prepareError !== null && (
        <p role="alert" className="text-xs text-status-red" data-testid="sync-folder-prepare-failed">
          {sync.prepareError}
        </p>
      )}

      {(restart.state === 'failed' || restart.state === 'refused') && <RestartFailed restart={restart} onDismiss={sync.dismissRestartFailure} />}

      <AddFolderForm list={list} />

      {pending && <SwitchDialog pending={pending} onCancel={sync.cancelSwitch} returnFocus={() => sync.switchOpener.current} onSwitch={sync.confirmSwitch} />}

      {restart.state === 'restarting' && (
        <div className="fixed inset-0 z-50 flex flex-col items-center justify-center gap-3 bg-black/60" data-testid="restart-overlay">
          <span className="h-8 w-8 animate-spin rounded-full border-2 border-white/30 border-t-white" aria-hidden="true" />
          <p className="text-sm text-white">{t('syncFolder.restart.inProgress')}</p>
        </div>
      )}
    </div>
  );
}
