import { errorWords } from '../api/errorText';
import i18n from '../i18n';
import type { MessageOptions } from './hostDialog';

function hostDialog() {
  return import('./hostDialog');
}

export interface NativeConfirmOptions {
  title?: string;
  okLabel: string;
  cancelLabel?: string;
}

/** Warning box with OK and Cancel; fails when the box cannot be shown. */
export async function nativeConfirm(message: string, options: NativeConfirmOptions): Promise<boolean> {
  const dialog = await hostDialog();
  return dialog.askOkCancel(message, {
    title: options.title,
    kind: 'warning',
    okLabel: options.okLabel,
    cancelLabel: options.cancelLabel ?? i18n.t('common:action.cancel'),
  });
}

/** The fixed text and, below it, the failure's own reason unless the text already gives it. */
export function withReason(text: string, error: unknown): string {
  const reason = errorWords(error);
  return reason === '' || text.includes(reason) ? text : `${text}\n\n${reason}`;
}

/** Logs `error` and tells the user in an error box, with the shell's reason. Never fails. */
export async function nativeErrorMessage(error: unknown, text: string = i18n.t('common:error.dialogFailed')): Promise<void> {
  console.error('[nativeDialog] confirmation dialog failed:', error);
  try {
    const dialog = await hostDialog();
    await dialog.showMessage(withReason(text, error), { kind: 'error', okLabel: i18n.t('common:action.ok') });
  } catch (e) {
    console.error('[nativeDialog] error dialog also failed:', e);
  }
}

/** Host folder picker: the chosen folder, or null on cancel. Failures reach the caller. */
export async function chooseFolder(options: { title?: string } = {}): Promise<string | null> {
  const dialog = await hostDialog();
  return dialog.pickFolder(options);
}

/** Host message box with one OK button. Failures reach the caller. */
export async function showHostMessage(message: string, options: MessageOptions = {}): Promise<void> {
  const dialog = await hostDialog();
  return dialog.showMessage(message, options);
}
