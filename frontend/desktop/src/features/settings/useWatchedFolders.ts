// The storage tab's watched folders: the list, adding one (typed, browsed or
// detected), pausing and removing one after its confirmation, and opening one.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { apiJson } from '../../api/client';
import { errorText } from '../../api/errorText';
import { useServerEventHandler } from '../../api/events';
import { callShell, isInShell } from '../../shell/bridge';
import { chooseFolder } from '../../shell/nativeDialog';
import { commandErrorText } from './connection';
import { fetchDetected, folderPath, lastSegment, sendExpectingOk, sourceOf, toWatchedFolders, type WatchedFolder } from './storage';

export const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useWatchedFolders() {
  const { t } = useTranslation('settings');
  const [folders, setFolders] = useState<WatchedFolder[]>([]);
  const [loading, setLoading] = useState(true);
  const [newPath, setNewPath] = useState('');
  const [newLabel, setNewLabel] = useState('');
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState('');
  const [detected, setDetected] = useState<string[]>([]);
  const [pauseConfirm, setPauseConfirm] = useState<string | null>(null);
  const [removeConfirm, setRemoveConfirm] = useState<string | null>(null);
  // The folder whose path was clicked and could not be opened, with the shell's reason.
  const [openFailure, setOpenFailure] = useState<{ key: string; text: string } | null>(null);
  const mounted = useRef(true);

  const loadSources = () => apiJson('/api/sources').then((a) => mounted.current && setFolders(toWatchedFolders(a)));
  const refresh = () =>
    apiJson('/api/sources').then(
      (a) => mounted.current && setFolders(toWatchedFolders(a)),
      () => {},
    );

  useEffect(() => {
    mounted.current = true;
    loadSources()
      .catch(() => {})
      .finally(() => mounted.current && setLoading(false));
    void refresh();
    return () => {
      mounted.current = false;
    };
  }, []);

  useServerEventHandler('ws:reconnected', () => void refresh());

  const openFolder = (key: string, path: string) => {
    if (!isInShell()) return;
    setOpenFailure(null);
    callShell('open_folder', { path }).catch((e: unknown) => {
      console.error('[SettingsPage] open_folder failed:', e);
      if (mounted.current) setOpenFailure({ key, text: t('sources.openFailed', { error: commandErrorText(e) }) });
    });
  };

  const replaceFolder = (f: WatchedFolder) => setFolders((list) => list.map((x) => (String(x.id) === String(f.id) ? f : x)));

  const setEnabled = async (folder: WatchedFolder, enabled: boolean) => {
    setPauseConfirm(null);
    try {
      const answer = await apiJson(folderPath(folder.id), { method: 'PATCH', body: JSON.stringify({ enabled }) });
      if (mounted.current) replaceFolder(sourceOf(answer));
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    }
  };

  const remove = async (folder: WatchedFolder) => {
    try {
      await sendExpectingOk(folderPath(folder.id), { method: 'DELETE' });
      if (!mounted.current) return;
      setFolders((list) => list.filter((x) => String(x.id) !== String(folder.id)));
      setRemoveConfirm(null);
    } catch (e) {
      if (mounted.current) setError(errorText(e));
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
    setAdding(true);
    setError('');
    try {
      const answer = await apiJson('/api/sources', {
        method: 'POST',
        body: JSON.stringify(label === '' ? { path } : { path, label }),
      });
      const source = sourceOf(answer);
      if (!mounted.current) return;
      setFolders((list) => [...list.filter((x) => String(x.id) !== String(source.id)), source]);
      setNewPath('');
      setNewLabel('');
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    } finally {
      if (mounted.current) setAdding(false);
    }
  };

  const detect = async () => {
    let found: string[];
    try {
      found = await fetchDetected();
    } catch (e) {
      console.warn('[SettingsPage] detecting backup folders failed:', messageOf(e));
      return;
    }
    if (!mounted.current) return;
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
    loadSources,
    newPath,
    setNewPath,
    newLabel,
    setNewLabel,
    adding,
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
