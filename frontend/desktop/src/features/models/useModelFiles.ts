// The optional model files: the list (kept across visits of the tab), the download
// with its progress and polls, removal of all of them, and whether files are being processed.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ApiError } from '../../api/client';
import { errorText } from '../../api/errorText';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { usePolling } from '../../components/usePolling';
import { useServerEventHandler } from '../../api/events';
import { toIngestionStatus } from '../../api/records';
import { confirmModelDownload } from '../../components/confirmModelDownload';
import { completionErrors } from './advancedState';
import { isComplete, toDownloadProgress, toModelList, type DownloadProgress, type ModelEntry } from './modelFiles';

export const DOWNLOAD_POLL_MS = 5000;

// The last list outlives the tab, so coming back shows it at once.
let lastModels: ModelEntry[] | null = null;

export function resetModelsTabForTests(): void {
  lastModels = null;
}

const postJson = (path: string) => requestJson(path, { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });

export type ModelFiles = ReturnType<typeof useModelFiles>;

export function useModelFiles() {
  const { t } = useTranslation('settings');
  const [models, setModels] = useState<ModelEntry[]>(() => lastModels ?? []);
  const [loading, setLoading] = useState(lastModels === null);
  const [fetchError, setFetchError] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [actionMessage, setActionMessage] = useState<string | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [processing, setProcessing] = useState(false);
  const [lastProgress, setLastProgress] = useState<DownloadProgress | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const keep = (list: ModelEntry[]) => {
    lastModels = list;
    setModels(list);
  };

  const reload = useCallback(async () => {
    try {
      const list = toModelList(await requestJson('/api/models'));
      if (!mounted.current) return;
      keep(list);
      setFetchError(null);
    } catch (e) {
      if (mounted.current) setFetchError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void (async () => {
      try {
        const list = toModelList(await requestJson('/api/models'));
        if (!mounted.current) return;
        keep(list);
        setFetchError(null);
        if (isComplete(list)) setDownloading(false);
      } catch (e) {
        if (mounted.current) setFetchError(errorText(e));
      }
      if (mounted.current) setLoading(false);
    })();
  }, []);

  const checkProcessing = useCallback(async () => {
    try {
      const s = toIngestionStatus(await requestJson('/api/ingestion/status'));
      if (mounted.current) setProcessing(s.queued + s.thumbnailed + s.processing > 0);
    } catch {
      // keep what we knew
    }
  }, []);

  useEffect(() => {
    void checkProcessing();
  }, [checkProcessing]);

  useServerEventHandler('ws:reconnected', () => void reload());
  useServerEventHandler('ingestion:progress', () => void checkProcessing());
  useServerEventHandler('ingestion:complete', () => void checkProcessing());
  useServerEventHandler<unknown>('model:download-progress', (payload) => {
    const p = toDownloadProgress(payload);
    setLastProgress(p);
    if (p.status === 'downloading') setDownloading(true);
  });
  useServerEventHandler<unknown>('model:download-complete', (payload) => {
    setDownloading(false);
    void reload();
    const errors = completionErrors(payload);
    setActionMessage(errors > 0 ? t('advancedModel.download.finishedWithErrors', { count: errors }) : null);
  });

  usePolling(
    async (signal) => {
      try {
        const list = toModelList(await requestJson('/api/models', { signal }));
        if (!mounted.current || signal.aborted) return;
        keep(list);
        if (isComplete(list)) {
          setDownloading(false);
          setActionMessage(null);
        }
      } catch {
        // the next poll or the completion event will tell
      }
    },
    downloading ? DOWNLOAD_POLL_MS : null,
    { immediate: false },
  );

  const downloadMissing = async () => {
    const ok = await confirmModelDownload(t, t('common:action.cancel'));
    if (!ok || !mounted.current) return;
    setDownloading(true);
    setActionMessage(null);
    try {
      await postJson('/api/ingestion/download-models');
    } catch (e) {
      if (!mounted.current) return;
      // 409: a download already runs; its events and the poll carry on. Judged by
      // the status, so an error text that merely mentions 409 is still shown.
      const conflict = e instanceof ApiError ? e.status === 409 : String(e instanceof Error ? e.message : e).includes('409');
      if (conflict) return;
      setDownloading(false);
      setActionMessage(errorText(e));
    }
  };

  const deleteAll = async () => {
    setDeleting(true);
    setActionMessage(null);
    try {
      await postJson('/api/ingestion/delete-models');
      await reload();
      if (mounted.current) setConfirmOpen(false);
    } catch (e) {
      if (mounted.current) setActionMessage(errorText(e));
    }
    if (mounted.current) setDeleting(false);
  };

  return {
    models,
    loading,
    fetchError,
    downloading,
    actionMessage,
    confirmOpen,
    setConfirmOpen,
    deleting,
    processing,
    lastProgress,
    downloadMissing,
    deleteAll,
  };
}
