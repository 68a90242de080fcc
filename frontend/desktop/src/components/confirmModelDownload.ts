import type { TFunction } from 'i18next';
import { nativeConfirm, nativeErrorMessage } from '../shell/nativeDialog';

/**
 * Asks before models are fetched from the internet. A dialog that cannot open is
 * reported to the user and counts as a no.
 */
export async function confirmModelDownload(t: TFunction, cancelLabel?: string): Promise<boolean> {
  try {
    return await nativeConfirm(t('settings:models.internetWarning.body'), {
      title: t('settings:models.internetWarning.title'),
      okLabel: t('settings:models.internetWarning.confirm'),
      ...(cancelLabel === undefined ? {} : { cancelLabel }),
    });
  } catch (e) {
    await nativeErrorMessage(e, t('settings:models.internetWarning.dialogFailed'));
    return false;
  }
}
