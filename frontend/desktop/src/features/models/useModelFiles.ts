// The optional model files: the list (kept across visits of the tab), the download
// with its progress and polls, removal of all of them, and whether files are being processed.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ApiError } from '../../api/client';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { usePolling } from '../../components/usePolling';
import { useLatest } from '../../api/useRequest';
import { jobFailure, saidText, SHARED_WORK, useSharedAction, type Said } from '../../api/sharedAction';
import { useRunEnded } from '../../api/useRunEnded';
import { useServerEventHandler } from '../../api/events';
import { useServerRead } from '../../api/useServerRead';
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

/** `open`: the section is expanded, so its failure line can be seen. */
export function useModelFiles(open: boolean) {
  const { t } = useTranslation('settings');
  const [models, setModels] = useState<ModelEntry[]>(() => lastModels ?? []);
  const [loading, setLoading] = useState(lastModels === null);
  const [fetchError, setFetchError] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  // Kept as its parts, so a language switch changes it.
  const [actionMessage, setActionMessage] = useState<Said | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  // The removal outlives the tab: a return finds it running, and a late failure is said and shown.
  // The failure line is drawn only in the open section with its list read: otherwise it is said app-wide.
  const deleteAction = useSharedAction(SHARED_WORK.deleteModelFiles, '[ModelsTab] removing the model files failed:', {
    showsError: true,
    drawn: open && !loading && fetchError === null,
  });
  const [processing, setProcessing] = useState(false);
  const [lastProgress, setLastProgress] = useState<DownloadProgress | null>(null);
  const processingRead = useLatest('[ModelsTab] ingestion status read failed:');

  const keep = (list: ModelEntry[]) => {
    lastModels = list;
    setModels(list);
  };

  // The list is read at mount, on a reconnect, after events and by the download poll: only the newest answer counts.
  const listRead = useServerRead('[ModelsTab] model list read failed:', async (signal) => toModelList(await requestJson('/api/models', { signal })), {
    ok: (list) => {
      keep(list);
      setFetchError(null);
      setLoading(false);
      if (isComplete(list)) setDownloading(false);
    },
    fail: (text) => {
      setFetchError(t('common:error.loadFailed', { error: text }));
      setLoading(false);
    },
  });
  const readList = listRead.reload;
  const reload = useCallback(async () => {
    await readList();
  }, [readList]);

  // A failed read keeps what we knew.
  const checkProcessing = useCallback(async () => {
    await processingRead.run((signal) => requestJson('/api/ingestion/status', { signal }), {
      ok: (raw) => {
        const s = toIngestionStatus(raw);
        setProcessing(s.queued + s.thumbnailed + s.processing > 0);
      },
    });
  }, [processingRead]);

  useEffect(() => {
    void checkProcessing();
  }, [checkProcessing]);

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
    setActionMessage(errors > 0 ? { key: 'settings:advancedModel.download.finishedWithErrors', values: { count: errors } } : null);
  });

  // The next poll or the completion event tells after a failed read.
  usePolling(
    (signal) =>
      readList(
        {
          ok: (list) => {
            keep(list);
            if (isComplete(list)) {
              setDownloading(false);
              setActionMessage(null);
            }
          },
        },
        signal,
      ),
    downloading ? DOWNLOAD_POLL_MS : null,
    { immediate: false },
  );

  const downloadMissing = async () => {
    const ok = await confirmModelDownload(t, t('common:action.cancel'));
    if (!ok) return;
    setDownloading(true);
    setActionMessage(null);
    try {
      await postJson('/api/ingestion/download-models');
    } catch (e) {
      // 409: a download already runs; its events and the poll carry on. Judged by
      // the status, so an error text that merely mentions 409 is still shown.
      const conflict = e instanceof ApiError && e.status === 409;
      if (conflict) return;
      setDownloading(false);
      setActionMessage(jobFailure({ key: 'common:work.downloadModels' }, e));
    }
  };

  const deletedHere = useRunEnded(deleteAction.busy, () => void reload());

  const deleteAll = async () => {
    if (deleteAction.busy) return;
    deletedHere();
    setActionMessage(null);
    await deleteAction.run(
      async () => {
        await postJson('/api/ingestion/delete-models');
        await reload();
      },
      { ok: () => setConfirmOpen(false) },
    );
  };

  return {
    models,
    loading,
    fetchError,
    downloading,
    actionMessage: actionMessage !== null ? saidText(actionMessage) : deleteAction.error,
    confirmOpen,
    setConfirmOpen,
    deleting: deleteAction.busy,
    processing,
    lastProgress,
    downloadMissing,
    deleteAll,
  };
}
