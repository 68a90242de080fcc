// Says the result of work whose view is gone (a job started in a tab the user left, an
// edit of a panel that closed) in a message box, wherever the user is now.
import { useEffect } from 'react';
import { setAppWideTeller, type Said, type Told } from '../api/sharedAction';
import i18n from '../i18n';
import { showHostMessage } from '../shell/nativeDialog';

export function saidText(said: Said): string {
  return 'text' in said ? said.text : i18n.t(said.key, said.values);
}

export async function sayAppWide(told: Told): Promise<void> {
  try {
    await showHostMessage(saidText(told.said), { kind: told.failed ? 'error' : 'info', okLabel: i18n.t('common:action.ok') });
  } catch (e) {
    console.error('[AppShell] could not say a finished job:', e);
  }
}

/** Installed once by the frame. */
export function useAppWideTeller(): void {
  useEffect(() => setAppWideTeller((told) => void sayAppWide(told)), []);
}
