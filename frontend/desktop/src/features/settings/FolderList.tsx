// The watched folders: the sync folder first with its free space and change
// buttons, then each other folder with pause and remove, each asked for first.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { InlineConfirm } from '../../components/InlineConfirm';
import { badgeType, formatGB, type WatchedFolder } from './storage';
import { storageButton as button } from './storageButton';
import { Toggle } from './Toggle';
import type { useSyncFolder } from './useSyncFolder';
import type { useWatchedFolders } from './useWatchedFolders';
import { useFolderEdit } from './useFolderEdit';

const BADGE: Record<string, string> = {
  primary: 'bg-accent-subtle text-accent',
  tovrin_backup: 'bg-status-green/10 text-status-green',
  custom: 'bg-surface-raised text-text-secondary',
};

export interface FolderListProps {
  list: ReturnType<typeof useWatchedFolders>;
  sync: ReturnType<typeof useSyncFolder>;
  /** The folders to show. */
  folders: WatchedFolder[];
}

export function FolderList({ list, sync, folders }: FolderListProps) {
  const { t } = useTranslation('settings');
  const { openFailure, openFolder } = list;
  const openFailureFor = (key: string) =>
    openFailure?.key === key && (
      <p role="alert" className="text-xs text-status-red" data-testid="open-folder-failed">
        {openFailure.text}
      </p>
    );
  const pathButton = (key: string, folder: WatchedFolder, title: string) => (
    <button type="button" className="block max-w-full truncate font-mono text-xs text-text-secondary hover:underline" title={title} onClick={() => openFolder(key, folder.path)}>
      {folder.path}
    </button>
  );

  return (
    <ul className="space-y-3" data-testid="folder-list">
      {folders.map((folder) => {
        const key = String(folder.id);
        const unhealthy = folder.health !== 'available';
        const health = unhealthy && (
          <span className="rounded bg-status-red/10 px-1.5 py-0.5 text-xs text-status-red" title={folder.last_error} data-testid="folder-health">
            {t(`devices:sourceHealth.${folder.health}.title`)}
          </span>
        );
        const healthDescription = unhealthy && (
          <p className="text-xs text-status-red">{t(`devices:sourceHealth.${folder.health}.description`, { label: folder.label })}</p>
        );
        if (folder.type === 'primary') {
          return (
            <li key={key} className="space-y-1 rounded-lg border border-border p-4" data-testid="folder-primary">
              <div className="flex flex-wrap items-center gap-2">
                <span className="font-medium text-text-primary">{folder.label}</span>
                <span className={`rounded px-1.5 py-0.5 text-xs ${BADGE.primary}`}>{t('syncFolder.title')}</span>
                {health}
              </div>
              {pathButton(key, folder, t('syncFolder.openInExplorer'))}
              {openFailureFor(key)}
              {sync.freeGB !== null && (
                <p className="text-xs text-text-tertiary" data-testid="sync-folder-free">
                  {formatGB(sync.freeGB)} GB {t('syncFolder.free')}
                </p>
              )}
              {sync.alreadyDefault && (
                <p className="text-xs text-accent" data-testid="already-default">
                  {t('sources.alreadyDefault')}
                </p>
              )}
              {healthDescription}
              <div className="flex gap-2 pt-1">
                <button
                  data-destructive
                  type="button"
                  className={button}
                  disabled={sync.resetDisabled}
                  onClick={(e) => {
                    sync.switchOpener.current = e.currentTarget;
                    void sync.resetToDefault();
                  }}
                >
                  {t('sources.resetToDefault')}
                </button>
                <button
                  type="button"
                  className={button}
                  disabled={sync.busy}
                  onClick={(e) => {
                    sync.switchOpener.current = e.currentTarget;
                    void sync.change();
                  }}
                >
                  {sync.busy ? '…' : t('syncFolder.change')}
                </button>
              </div>
              {sync.prepareError !== null && (
                <p role="alert" className="text-xs text-status-red" data-testid="sync-folder-prepare-failed">
                  {sync.prepareError}
                </p>
              )}
            </li>
          );
        }
        return <WatchedFolderRow key={key} folder={folder} list={list} health={health} healthDescription={healthDescription} path={pathButton(key, folder, t('sources.openInExplorer'))} openFailure={openFailureFor(key)} />;
      })}
    </ul>
  );
}

interface RowProps {
  folder: WatchedFolder;
  list: ReturnType<typeof useWatchedFolders>;
  health: ReactNode;
  healthDescription: ReactNode;
  path: ReactNode;
  openFailure: ReactNode;
}

/** A watched folder other than the sync folder: its own pause and removal, busy and failure. */
function WatchedFolderRow({ folder, list, health, healthDescription, path, openFailure }: RowProps) {
  const { t } = useTranslation('settings');
  const { pauseConfirm, removeConfirm, setPauseConfirm, setRemoveConfirm } = list;
  const edit = useFolderEdit(folder, list);
  const key = String(folder.id);
  const type = badgeType(folder.type);
  return (
    <li className="space-y-1 rounded-lg border border-border p-4" data-testid="folder-row" aria-busy={edit.busy}>
      <div className="flex items-center gap-2">
        <span className="font-medium text-text-primary">{folder.label}</span>
        <span className={`rounded px-1.5 py-0.5 text-xs ${BADGE[type]}`}>{t(`sources.type.${type}`)}</span>
        {health}
        <span className="flex-1" />
        {edit.busy && (
          <span className="text-xs text-text-secondary" role="status" data-testid="folder-busy">
            {t('sources.changing')}
          </span>
        )}
        <Toggle
          on={folder.enabled}
          label={folder.enabled ? t('sources.pause') : t('sources.resume')}
          title={folder.enabled ? t('sources.pause') : t('sources.resume')}
          onToggle={() => (folder.enabled ? setPauseConfirm(key) : void edit.setEnabled(true))}
        />
        <button
          data-destructive
          type="button"
          className="px-1 text-text-secondary hover:text-status-red"
          title={t('sources.remove')}
          aria-label={t('sources.remove')}
          onClick={() => setRemoveConfirm(key)}
        >
          ✕
        </button>
      </div>
      {path}
      {openFailure}
      {healthDescription}
      {edit.error !== null && (
        <p role="alert" className="text-xs text-status-red" data-testid="folder-error">
          {edit.error}
        </p>
      )}
      {pauseConfirm === key && (
        <InlineConfirm
          title={t('sources.confirmPause.title', { label: folder.label })}
          message={t('sources.confirmPause.message')}
          confirm={t('sources.confirmPause.confirm')}
          cancel={t('common:action.cancel')}
          destructive={false}
          onConfirm={() => void edit.setEnabled(false)}
          onCancel={() => setPauseConfirm(null)}
          busy={edit.busy}
        />
      )}
      {removeConfirm === key && (
        <InlineConfirm
          title={t('sources.confirmRemove.title', { label: folder.label })}
          message={t('sources.confirmRemove.message')}
          confirm={t('sources.confirmRemove.confirm')}
          cancel={t('common:action.cancel')}
          destructive
          onConfirm={() => void edit.remove()}
          onCancel={() => setRemoveConfirm(null)}
          busy={edit.busy}
        />
      )}
    </li>
  );
}
