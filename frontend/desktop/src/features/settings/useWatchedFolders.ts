// The storage tab's watched folders: the list, adding one (typed, browsed or
// detected), pausing and removing one after its confirmation, and opening one.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { SHARED_WORK, useSharedAction, useSharedRuns } from '../../api/sharedAction';
import { useServerRead } from '../../api/useServerRead';
import { useRunEnded, useRunsEnded } from '../../api/useRunEnded';
import { failureLine } from '../../api/errorText';
import { callShell, isInShell } from '../../shell/bridge';
import { chooseFolder } from '../../shell/nativeDialog';
import { commandErrorText } from './connection';
import { fetchDetected, lastSegment, sourceOf, toWatchedFolders, type WatchedFolder } from './storage';

export const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useWatchedFolders() {
  const { t } = useTranslation('settings');
  const [folders, setFolders] = useState<WatchedFolder[]>([]);
  const [loading, setLoading] = useState(true);
  // Why the list could not be read; an unread list is never shown as no folders.
  const [loadError, setLoadError] = useState<string | null>(null);
  const [newPath, setNewPath] = useState('');
  const [newLabel, setNewLabel] = useState('');
  // Adding a folder and pausing or removing one (`useFolderEdit`, keyed by the folder) outlive
  // the tab: a return finds them running, and a late failure is said where the user is and
  // shown on the next visit.
  const addAction = useSharedAction(SHARED_WORK.addFolder, '[SettingsPage] adding a folder failed:', { showsError: true });
  const folderRuns = useSharedRuns('storage:folder:');
  const [ownError, setError] = useState('');
  const error = ownError || addAction.error || '';
  const [detected, setDetected] = useState<string[]>([]);
  const [pauseConfirm, setPauseConfirm] = useState<string | null>(null);
  const [removeConfirm, setRemoveConfirm] = useState<string | null>(null);
  // The folder whose path was clicked and could not be opened, with the shell's reason.
  const [openFailure, setOpenFailure] = useState<{ key: string; text: string } | null>(null);
  // Read at mount and on every reconnect; its end clears the loading flag, success or not.
  const { reload: loadSources } = useServerRead('[SettingsPage] folder list read failed:', (signal) => requestJson('/api/sources', { signal }), {
    ok: (a) => {
      setFolders(toWatchedFolders(a));
      setLoadError(null);
      setLoading(false);
    },
    fail: (text) => {
      setLoadError(text);
      setLoading(false);
    },
  });

  // One that an earlier visit started ends here: read the list it changed.
  const addedHere = useRunEnded(addAction.busy, () => void loadSources());
  const editedHere = useRunsEnded(folderRuns, () => void loadSources());

  const openFolder = (key: string, path: string) => {
    if (!isInShell()) return;
    setOpenFailure(null);
    callShell('open_folder', { path }).catch((e: unknown) => {
      console.error('[SettingsPage] open_folder failed:', e);
      setOpenFailure({ key, text: t('sources.openFailed', { error: commandErrorText(e) }) });
    });
  };

  const replaceFolder = (f: WatchedFolder) => setFolders((list) => list.map((x) => (String(x.id) === String(f.id) ? f : x)));

  const dropFolder = (f: WatchedFolder) => setFolders((list) => list.filter((x) => String(x.id) !== String(f.id)));

  const browse = async () => {
    let chosen: string | null;
    try {
      chosen = await chooseFolder({ title: t('sources.folderDialogTitle') });
    } catch {
      return;
    }
    if (typeof chosen !== 'string' || chosen === '') return;
    setNewPath(chosen);
    setNewLabel((label) => (label.trim() === '' ? lastSegment(chosen) : label));
  };

  const add = async () => {
    const path = newPath.trim();
    if (path === '' || addAction.busy) return;
    const label = newLabel.trim();
    setError('');
    addedHere();
    await addAction.run(
      async () => sourceOf(await requestJson('/api/sources', { method: 'POST', body: JSON.stringify(label === '' ? { path } : { path, label }) })),
      {
        ok: (source) => {
          setFolders((list) => [...list.filter((x) => String(x.id) !== String(source.id)), source]);
          setNewPath('');
          setNewLabel('');
        },
      },
    );
  };

  const detect = async () => {
    let found: string[];
    try {
      found = await fetchDetected();
    } catch (e) {
      console.warn('[SettingsPage] detecting backup folders failed:', messageOf(e));
      setError(failureLine('load', e));
      return;
    }
    setDetected(found);
    if (found.length === 0) setError(t('sources.noTovrinFound'));
  };

  const clear = () => {
    setNewPath('');
    setNewLabel('');
    setError('');
    addAction.clearError();
  };

  return {
    folders,
    loading,
    loadError,
    loadSources,
    newPath,
    setNewPath,
    newLabel,
    setNewLabel,
    adding: addAction.busy,
    error,
    detected,
    pauseConfirm,
    setPauseConfirm,
    removeConfirm,
    setRemoveConfirm,
    closeRemoveConfirm: (key: string) => setRemoveConfirm((open) => (open === key ? null : open)),
    openFailure,
    openFolder,
    replaceFolder,
    dropFolder,
    editedHere,
    browse,
    add,
    detect,
    clear,
  };
}
