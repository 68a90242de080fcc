// One export at a time: its progress, its cancel (by the button or Escape), and
// its outcome said in a host message or, when it failed, in the dialog.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { errorWords } from '../../api/errorText';
import { showHostMessage } from '../../shell/nativeDialog';
import { exportOutcome } from './naming';

const isAbort = (e: unknown) => e instanceof DOMException && e.name === 'AbortError';

interface RunArgs {
  open: boolean;
  onClose: () => void;
  onExported?: () => void;
}

export function useExportRun({ open, onClose, onExported }: RunArgs) {
  const { t } = useTranslation('library');
  const [exporting, setExporting] = useState(false);
  const [error, setError] = useState('');
  const [progress, setProgress] = useState('');
  const abortRef = useRef<AbortController | null>(null);

  // Leaving the view leaves nothing running.
  useEffect(() => () => abortRef.current?.abort(), []);
  // Each opening starts without the last one's failure.
  useEffect(() => {
    if (open) setError('');
  }, [open]);

  /** Sends the export; `count` files, `body` as the server takes it. */
  const run = async (count: number, body: unknown) => {
    // eslint-disable-next-line no-restricted-syntax -- the user's Cancel aborts the export; useAction runs one at a time but has no cancel
    const controller = new AbortController();
    abortRef.current = controller;
    setExporting(true);
    setError('');
    setProgress(t('export.progressPreparing', { count }));
    try {
      // The server copies every file before it answers: the long limit, and the user's Cancel.
      const answer = await requestJson('/api/library/export', {
        method: 'POST',
        body: JSON.stringify(body),
        signal: controller.signal,
        timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS,
      });
      setProgress(t('export.progressFinishing'));
      const outcome = exportOutcome(answer);
      try {
        await showHostMessage(t(outcome.key, outcome.values), { title: t('export.completeTitle'), kind: outcome.kind });
      } catch (e) {
        console.warn('[LibraryExportDialog] could not show the export message:', e instanceof Error ? e.message : String(e));
      }
      onExported?.();
      onClose();
    } catch (e) {
      if (controller.signal.aborted || isAbort(e)) setError(t('export.canceled'));
      else {
        console.error('[LibraryPage] export failed:', e);
        const reason = errorWords(e);
        setError(reason === '' ? t('export.failed') : t('export.failedWithReason', { error: reason }));
      }
    } finally {
      abortRef.current = null;
      setExporting(false);
      setProgress('');
    }
  };

  return {
    exporting,
    error,
    progress,
    run,
    /** Cancels a running export, else closes. */
    cancelOrClose: () => {
      if (abortRef.current) abortRef.current.abort();
      else onClose();
    },
  };
}
