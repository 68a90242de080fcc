// One export at a time: its progress, its cancel (by the button or Escape), and
// its outcome said in a host message or, when it failed, in the dialog.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { errorWords } from '../../api/errorText';
import { useAction } from '../../api/useRequest';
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
  // One export at a time; its signal is the user's Cancel, and leaving the view aborts it.
  const action = useAction('[LibraryPage] export failed:', (error) => t('export.failedWithReason', { error }));
  const [error, setError] = useState('');
  const [progress, setProgress] = useState('');

  // Each opening starts without the last one's failure.
  useEffect(() => {
    if (open) setError('');
  }, [open]);

  /** Sends the export; `count` files, `body` as the server takes it. */
  const run = async (count: number, body: unknown) => {
    let ownSignal: AbortSignal | undefined;
    // Only a run that starts touches the progress: a press while one is out changes nothing.
    await action.run(
      async (signal) => {
        ownSignal = signal;
        setError('');
        setProgress(t('export.progressPreparing', { count }));
        try {
          // The server copies every file before it answers: the long limit, and the user's Cancel.
          const answer = await requestJson('/api/library/export', {
            method: 'POST',
            body: JSON.stringify(body),
            signal,
            timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS,
          });
          setProgress(t('export.progressFinishing'));
          const outcome = exportOutcome(answer);
          try {
            await showHostMessage(t(outcome.key, outcome.values), { title: t('export.completeTitle'), kind: outcome.kind });
          } catch (e) {
            console.warn('[LibraryExportDialog] could not show the export message:', e instanceof Error ? e.message : String(e));
          }
        } finally {
          setProgress('');
        }
      },
      {
        ok: () => {
          // eslint-disable-next-line no-restricted-syntax -- the selection it drops is the open page's own; the result is said in the work
          onExported?.();
          onClose();
        },
        fail: (_text, e) => {
          if (ownSignal?.aborted || isAbort(e)) setError(t('export.canceled'));
          else {
            console.error('[LibraryPage] export failed:', e);
            const reason = errorWords(e);
            setError(reason === '' ? t('export.failed') : t('export.failedWithReason', { error: reason }));
          }
        },
      },
    );
  };

  return {
    exporting: action.busy,
    error,
    progress,
    run,
    /** Cancels a running export, else closes. */
    cancelOrClose: () => {
      if (action.busy) action.cancel();
      else onClose();
    },
  };
}
