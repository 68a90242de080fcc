// The storage tab's watched folders: the list, adding one (typed, browsed or
// detected), pausing and removing one after its confirmation, and opening one.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureLine } from '../../api/errorText';
import { requestJson, requestOk } from '../../api/request';
import { useAction, useLatest } from '../../api/useRequest';
import { useServerEventHandler } from '../../api/events';
import { callShell, isInShell } from '../../shell/bridge';
import { chooseFolder } from '../../shell/nativeDialog';
import { commandErrorText } from './connection';
import { fetchDetected, folderPath, lastSegment, sourceOf, toWatchedFolders, type WatchedFolder } from './storage';

export const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useWatchedFolders() {
  const { t } = useTranslation('settings');
  const [folders, setFolders] = useState<WatchedFolder[]>([]);
  const [loading, setLoading] = useState(true);
  // Why the list could not be read; an unread list is never shown as no folders.
  const [loadError, setLoadError] = useState<string | null>(null);
  const [newPath, setNewPath] = useState('');
  const [newLabel, setNewLabel] = useState('');
  const addAction = useAction('[SettingsPage] adding a folder failed:');
  const [error, setError] = useState('');
  const [detected, setDetected] = useState<string[]>([]);
  const [pauseConfirm, setPauseConfirm] = useState<string | null>(null);
  const [removeConfirm, setRemoveConfirm] = useState<string | null>(null);
  // The folder whose path was clicked and could not be opened, with the shell's reason.
  const [openFailure, setOpenFailure] = useState<{ key: string; text: string } | null>(null);
  const sources = useLatest('[SettingsPage] folder list read failed:');

  const loadSources = useCallback(async () => {
    const applied = await sources.run((signal) => requestJson('/api/sources', { signal }), {
      ok: (a) => {
        setFolders(toWatchedFolders(a));
        setLoadError(null);
      },
      fail: setLoadError,
    });
    if (applied) setLoading(false);
  }, [sources]);

  useEffect(() => void loadSources(), [loadSources]);

  useServerEventHandler('ws:reconnected', () => void loadSources());

  const openFolder = (key: string, path: string) => {
    if (!isInShell()) return;
    setOpenFailure(null);
    callShell('open_folder', { path }).catch((e: unknown) => {
      console.error('[SettingsPage] open_folder failed:', e);
      setOpenFailure({ key, text: t('sources.openFailed', { error: commandErrorText(e) }) });
    });
  };

  const replaceFolder = (f: WatchedFolder) => setFolders((list) => list.map((x) => (String(x.id) === String(f.id) ? f : x)));

  const setEnabled = async (folder: WatchedFolder, enabled: boolean) => {
    setPauseConfirm(null);
    try {
      const answer = await requestJson(folderPath(folder.id), { method: 'PATCH', body: JSON.stringify({ enabled }) });
      replaceFolder(sourceOf(answer));
    } catch (e) {
      setError(failureLine('save', e));
    }
  };

  const remove = async (folder: WatchedFolder) => {
    try {
      await requestOk(folderPath(folder.id), { method: 'DELETE' });
      setFolders((list) => list.filter((x) => String(x.id) !== String(folder.id)));
      setRemoveConfirm(null);
    } catch (e) {
      setError(failureLine('action', e));
    }
  };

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
    if (path === '') return;
    const label = newLabel.trim();
    setError('');
    await addAction.run(
      async () => sourceOf(await requestJson('/api/sources', { method: 'POST', body: JSON.stringify(label === '' ? { path } : { path, label }) })),
      {
        ok: (source) => {
          setFolders((list) => [...list.filter((x) => String(x.id) !== String(source.id)), source]);
          setNewPath('');
          setNewLabel('');
        },
        fail: (text) => setError(t('common:error.saveFailed', { error: text })),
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
    openFailure,
    openFolder,
    setEnabled,
    remove,
    browse,
    add,
    detect,
    clear,
  };
}
