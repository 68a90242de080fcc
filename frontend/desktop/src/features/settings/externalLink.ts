import type { TFunction } from 'i18next';
import { callShell } from '../../shell/bridge';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';

export interface ConfirmAndOpenOptions {
  url: string;
  message: string;
  title: string;
  okLabel: string;
  dialogFailedText: string;
  openFailedText: string;
}

/** Opens an outside page only after the user agreed; true when it was opened. */
export async function confirmAndOpenUrl(o: ConfirmAndOpenOptions): Promise<boolean> {
  let ok: boolean;
  try {
    ok = await nativeConfirm(o.message, { title: o.title, okLabel: o.okLabel });
  } catch (e) {
    await nativeErrorMessage(e, o.dialogFailedText);
    return false;
  }
  if (!ok) return false;
  try {
    await callShell('open_url', { url: o.url });
    return true;
  } catch (e) {
    await nativeErrorMessage(e, o.openFailedText);
    return false;
  }
}

/** The host to name in the confirmation; the whole text when it is no URL. */
export function hostOf(url: string): string {
  try {
    return new URL(url).hostname || url;
  } catch {
    return url;
  }
}

export function openExternalLink(url: string, t: TFunction): Promise<boolean> {
  return confirmAndOpenUrl({
    url,
    message: t('settings:internet.externalLink.body', { host: hostOf(url) }),
    title: t('settings:internet.externalLink.title'),
    okLabel: t('settings:internet.externalLink.confirm'),
    dialogFailedText: t('settings:internet.externalLink.dialogFailed'),
    openFailedText: t('settings:internet.externalLink.openFailed'),
  });
}
