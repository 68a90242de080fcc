import type { TFunction } from 'i18next';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';

/** Asks before the map reaches the internet; a dialog that cannot open is reported and counts as a no. */
export async function askBeforeOnline(t: TFunction<'map'>, message: string, title: string, what: string): Promise<boolean> {
  try {
    return await nativeConfirm(message, { title, okLabel: t('map:liveMapAllow'), cancelLabel: t('map:cancel') });
  } catch (e) {
    console.error(`[map] ${what} confirmation failed`, e);
    await nativeErrorMessage(e, t('map:loadError'));
    return false;
  }
}
