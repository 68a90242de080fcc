// Host dialogs. Loaded on first use, as a chunk of its own.
import { callShell } from './bridge';

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
}

export interface ConfirmOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

/** A message box with one OK button; resolves when it is closed. */
export async function showMessage(message: string, options: MessageOptions = {}): Promise<void> {
  await callShell('host:dialog:message', { message, ...options, buttons: 'ok' });
}

/** An OK/Cancel box; true when OK was chosen. */
export async function askOkCancel(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  const answer = await callShell('host:dialog:message', { message, ...options, buttons: 'okCancel' });
  return answer === true;
}

/** One folder, or null when the user cancels. */
export async function pickFolder(options: { title?: string } = {}): Promise<string | null> {
  const answer = await callShell('host:dialog:open', { ...options, directory: true, multiple: false });
  if (typeof answer === 'string') return answer;
  if (Array.isArray(answer) && typeof answer[0] === 'string') return answer[0];
  return null;
}
