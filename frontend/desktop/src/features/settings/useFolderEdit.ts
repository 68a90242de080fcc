// One watched folder's pause, resume and removal. Keyed by the folder, so a change of one
// folder neither holds nor silences another's; the row shows its own busy state and failure,
// on this visit or the next, and a failure after leaving is said where the user is.
import { requestJson, requestOk } from '../../api/request';
import { folderWork, useSharedAction } from '../../api/sharedAction';
import { folderPath, sourceOf, type WatchedFolder } from './storage';

export interface FolderListChanges {
  replaceFolder: (folder: WatchedFolder) => void;
  dropFolder: (folder: WatchedFolder) => void;
  /** Marks the run of this key about to start as this visit's own: its answer changes the list, no re-read. */
  editedHere: (key: string) => void;
  setPauseConfirm: (key: string | null) => void;
  /** Closes the removal question of this folder, if it is the one open. */
  closeRemoveConfirm: (key: string) => void;
}

export function useFolderEdit(folder: WatchedFolder, list: FolderListChanges) {
  const work = folderWork(folder.id, folder.label);
  const edit = useSharedAction(work, '[SettingsPage] folder change failed:', { showsError: true });

  const setEnabled = async (enabled: boolean) => {
    list.setPauseConfirm(null);
    if (edit.busy) return;
    list.editedHere(work.id);
    await edit.run(async () => sourceOf(await requestJson(folderPath(folder.id), { method: 'PATCH', body: JSON.stringify({ enabled }) })), {
      job: enabled ? work.jobs.resume : work.jobs.pause,
      ok: list.replaceFolder,
    });
  };

  const remove = async () => {
    if (edit.busy) return;
    list.editedHere(work.id);
    await edit.run(() => requestOk(folderPath(folder.id), { method: 'DELETE' }), {
      job: work.jobs.remove,
      ok: () => {
        list.dropFolder(folder);
        // Another folder's open question stays open until it is answered.
        list.closeRemoveConfirm(String(folder.id));
      },
    });
  };

  return { busy: edit.busy, error: edit.error, setEnabled, remove };
}
