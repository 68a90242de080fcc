// Removal to the system trash and screenshot correction, as the library page runs them.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { requestJson, requestOk } from '../../api/request';
import { jobFailure, retireAppWide, tellAppWide, type Words } from '../../api/sharedAction';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';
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

const TRASH_JOB: Words = { key: 'common:work.trashFiles' };
const CORRECTION_JOB: Words = { key: 'common:work.screenshotCorrection' };
// The same work is the same files (and the same correction): its later success retires its failure.
const idsKey = (ids: readonly number[]) => [...ids].sort((a, b) => a - b).join(',');
const trashWork = (ids: readonly number[]) => `library:trash:${idsKey(ids)}`;
const correctionWork = (ids: readonly number[], isScreenshot: boolean) => `library:screenshot:${isScreenshot ? 'positive' : 'negative'}:${idsKey(ids)}`;

/** Asks, moves the files to the trash, and answers the ids that left the library (none when stopped or failed). */
export async function removeFiles(ids: readonly number[], t: Translate): Promise<number[]> {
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
    retireAppWide(trashWork(ids), TRASH_JOB);
    return [...ids];
  } catch (e) {
    console.error('[LibraryPage] delete failed:', e);
    showFailure(TRASH_JOB, trashWork(ids), e);
    return [];
  }
}

/** Tells the server; true when it took the correction. A failure is logged and shown. */
export async function correctScreenshots(ids: readonly number[], isScreenshot: boolean): Promise<boolean> {
  try {
    await requestOk('/api/library/screenshot-classification', {
      method: 'POST',
      body: JSON.stringify({ fileIds: [...ids], polarity: isScreenshot ? 'positive' : 'negative' }),
    });
    retireAppWide(correctionWork(ids, isScreenshot), CORRECTION_JOB);
    return true;
  } catch (e) {
    console.error('[LibraryPage] screenshot classification correction failed:', e);
    showFailure(CORRECTION_JOB, correctionWork(ids, isScreenshot), e);
    return false;
  }
}

// Titled with the job, then says what failed and why, in the frame's notices: the answer may come
// long after the user's click, and a box would take the keyboard from whatever they do then.
function showFailure(job: Words, key: string, error: unknown): void {
  tellAppWide({ said: jobFailure(job, error), job, failed: true, error, key });
}

// The page mounts one per request and may hand it new ids while it runs;
// each ids list runs once, even when effects run twice.
function useOncePer(ids: readonly number[], run: () => void): void {
  const handled = useRef<readonly number[] | null>(null);
  const runRef = useRef(run);
  runRef.current = run;
  useEffect(() => {
    if (handled.current === ids) return;
    handled.current = ids;
    runRef.current();
  }, [ids]);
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
  useOncePer(ids, () => {
    void removeFiles(ids, t).then((removedIds) => onDone({ removedIds }));
  });
  return null;
}

export function ScreenshotCorrectionMount({ ids, isScreenshot, onDone }: ScreenshotCorrectionMountProps) {
  useOncePer(ids, () => {
    void correctScreenshots(ids, isScreenshot).then((ok) => onDone({ ok }));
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
