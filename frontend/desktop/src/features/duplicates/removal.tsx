// Removal to the system trash and screenshot correction, as the library page runs them.
import { useCallback, useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { requestJson, requestOk } from '../../api/request';
import { jobFailure, saidText, tellAppWide, type Words } from '../../api/sharedAction';
import { nativeConfirm, nativeErrorMessage, showHostMessage } from '../../shell/nativeDialog';
import { mergeTrashFailures, trashFailures } from './duplicates';

interface TrashFailureState {
  entries: string[];
  add: (more: readonly string[]) => void;
  clear: () => void;
}

/** Files that left the library but could not be moved to the trash; the library page shows them. */
export const useTrashFailures = create<TrashFailureState>((set) => ({
  entries: [],
  add: (more) => set((s) => ({ entries: mergeTrashFailures(s.entries, more) })),
  clear: () => set({ entries: [] }),
}));

type Translate = (key: string, values?: Record<string, unknown>) => string;

/** Whether the page that asked is still shown: a failure is then said in a box that answers the user's action. */
type Shown = () => boolean;
const always: Shown = () => true;

/** Asks, moves the files to the trash, and answers the ids that left the library (none when stopped or failed). */
export async function removeFiles(ids: readonly number[], t: Translate, shown: Shown = always): Promise<number[]> {
  if (ids.length === 0) return [];
  const single = ids.length === 1;
  let ok: boolean;
  try {
    ok = await nativeConfirm(single ? t('delete.confirmSingleBody') : t('delete.confirmBatchBody'), {
      title: single ? t('delete.confirmSingleTitle') : t('delete.confirmBatchTitle', { count: ids.length }),
      okLabel: t('delete.confirmOk'),
    });
  } catch (e) {
    await nativeErrorMessage(e, t('error.dialogUnavailable'));
    return [];
  }
  if (!ok) return [];
  try {
    const answer = await requestJson('/api/library/delete', { method: 'POST', body: JSON.stringify({ fileIds: [...ids] }) });
    const failures = trashFailures(answer);
    if (failures.length > 0) useTrashFailures.getState().add(failures);
    return [...ids];
  } catch (e) {
    console.error('[LibraryPage] delete failed:', e);
    await showFailure({ key: 'common:work.trashFiles' }, e, shown);
    return [];
  }
}

/** Tells the server; true when it took the correction. A failure is logged and shown. */
export async function correctScreenshots(ids: readonly number[], isScreenshot: boolean, shown: Shown = always): Promise<boolean> {
  try {
    await requestOk('/api/library/screenshot-classification', {
      method: 'POST',
      body: JSON.stringify({ fileIds: [...ids], polarity: isScreenshot ? 'positive' : 'negative' }),
    });
    return true;
  } catch (e) {
    console.error('[LibraryPage] screenshot classification correction failed:', e);
    await showFailure({ key: 'common:work.screenshotCorrection' }, e, shown);
    return false;
  }
}

// Titled with the job, then says what failed and why. Once the page closed, a box would come
// at any moment and take the keyboard: the frame's notices say it.
async function showFailure(job: Words, error: unknown, shown: Shown): Promise<void> {
  if (!shown()) {
    tellAppWide({ said: jobFailure(job, error), job, failed: true, error });
    return;
  }
  try {
    await showHostMessage(saidText(jobFailure(job, error)), { kind: 'error', title: saidText(job) });
  } catch (shown) {
    console.error('[LibraryPage] could not show the failure:', shown);
  }
}

// The page mounts one per request and may hand it new ids while it runs;
// each ids list runs once, even when effects run twice. Answers whether the mount is still shown.
function useOncePer(ids: readonly number[], run: () => void): Shown {
  const handled = useRef<readonly number[] | null>(null);
  const mounted = useRef(false);
  const runRef = useRef(run);
  runRef.current = run;
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (handled.current === ids) return;
    handled.current = ids;
    runRef.current();
  }, [ids]);
  return useCallback(() => mounted.current, []);
}

export interface RemovalMountProps {
  /** The files to move to the trash; the mount asks first and reports what failed. */
  ids: readonly number[];
  onDone: (outcome: { removedIds: readonly number[] }) => void;
}

export interface ScreenshotCorrectionMountProps {
  ids: readonly number[];
  isScreenshot: boolean;
  /** ok is false when the server did not take the correction (the mount has said so). */
  onDone: (outcome: { ok: boolean }) => void;
}

export function RemovalMount({ ids, onDone }: RemovalMountProps) {
  const { t } = useTranslation('library');
  const shown = useOncePer(ids, () => {
    void removeFiles(ids, t, shown).then((removedIds) => onDone({ removedIds }));
  });
  return null;
}

export function ScreenshotCorrectionMount({ ids, isScreenshot, onDone }: ScreenshotCorrectionMountProps) {
  const shown = useOncePer(ids, () => {
    void correctScreenshots(ids, isScreenshot, shown).then((ok) => onDone({ ok }));
  });
  return null;
}

/** The first of the library page's notices; the list lives as long as the page. */
export function TrashFailureNotice() {
  const { t } = useTranslation('library');
  const entries = useTrashFailures((s) => s.entries);
  const clear = useTrashFailures((s) => s.clear);
  useEffect(() => () => useTrashFailures.getState().clear(), []);
  if (entries.length === 0) return null;
  return (
    <div role="alert" data-testid="trash-failure-notice" className="mt-2 flex items-center gap-3 rounded-md bg-status-red/10 px-3 py-1.5 text-sm text-status-red">
      <span className="flex-1">{t('delete.trashPartialFailure', { count: entries.length })}</span>
      <button data-destructive={false} type="button" onClick={clear} className="rounded px-2 py-0.5 font-medium hover:bg-status-red/20">
        {t('delete.trashPartialFailureDismiss')}
      </button>
    </div>
  );
}
