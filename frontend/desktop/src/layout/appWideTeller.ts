// Says the result of work whose view is gone (a job started in a tab the user left, an
// edit of a panel that closed) in a message box, wherever the user is now, titled with its job.
import { useEffect } from 'react';
import { saidText, setAppWideTeller, type Told } from '../api/sharedAction';
import i18n from '../i18n';
import { showHostMessage } from '../shell/nativeDialog';

export async function sayAppWide(told: Told): Promise<void> {
  try {
    await showHostMessage(saidText(told.said), {
      title: saidText(told.job),
      kind: told.failed ? 'error' : 'info',
      okLabel: i18n.t('common:action.ok'),
    });
  } catch (e) {
    console.error('[AppShell] could not say a finished job:', e);
  }
}

/** Installed once by the frame. */
export function useAppWideTeller(): void {
  useEffect(() => setAppWideTeller((told) => void sayAppWide(told)), []);
}
