import { callShell, isInShell } from './bridge';

export type NotificationKind = 'critical' | 'informational';

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/**
 * Attention request and system notification, only while the window is not
 * focused: a user looking at the window sees the in-app view instead.
 * Never fails.
 */
export async function systemNotify(title: string, body: string, kind: NotificationKind = 'informational'): Promise<void> {
  if (!isInShell()) return;

  let focused = false;
  try {
    focused = (await callShell('host:window:is_focused', {})) === true;
  } catch {
    focused = false;
  }
  if (focused) return;

  try {
    await callShell('host:window:request_user_attention', { kind: kind === 'critical' ? 'critical' : 'informational' });
  } catch (e) {
    console.warn('[systemNotify] requestUserAttention failed:', messageOf(e));
  }

  try {
    let permitted = (await callShell('host:notification:is_permission_granted', {})) === true;
    if (!permitted) {
      permitted = (await callShell('host:notification:request_permission', {})) === 'granted';
    }
    if (permitted) await callShell('host:notification:notify', { title, body });
  } catch (e) {
    console.warn('[systemNotify] sendNotification failed:', messageOf(e));
  }
}

/** Asks for notification permission up front; failures are ignored. */
export async function ensureNotificationPermission(): Promise<void> {
  if (!isInShell()) return;
  try {
    const granted = (await callShell('host:notification:is_permission_granted', {})) === true;
    if (!granted) await callShell('host:notification:request_permission', {});
  } catch {
    // The next notification asks again.
  }
}
