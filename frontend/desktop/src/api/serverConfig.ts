import { subscribeServerEvent } from './events';
import { requestOk } from './request';

// Settings that the page wants the server to know. They are held back until
// the startup gate has confirmed the server's real port and our token: sent
// earlier they would carry the session token to whatever listens on the
// default port.

type ConfigPatch = Record<string, unknown>;

let serverReady = false;
let pending: ConfigPatch | null = null;
// What the server did not take (restarting, busy), sent again when it comes
// back: the shell reads these from the server's config file, so a refused
// write would leave its own dialogs in another language.
const unsent = new Map<string, unknown>();
// Per field, the number of its latest send: a late failure never brings back an older value.
const latestSend = new Map<string, number>();
let sends = 0;
let stopFollowing: (() => void) | null = null;

function send(patch: ConfigPatch): void {
  const id = ++sends;
  for (const key of Object.keys(patch)) {
    latestSend.set(key, id);
    unsent.delete(key);
  }
  requestOk('/api/config', { method: 'PATCH', body: JSON.stringify(patch) }).catch((e: unknown) => {
    // The local value stays; the server learns it when it comes back, at the next change or start.
    console.warn('[config] the server did not take the settings:', e instanceof Error ? e.message : String(e));
    for (const [key, value] of Object.entries(patch)) if (latestSend.get(key) === id) unsent.set(key, value);
  });
}

function sendUnsent(): void {
  if (unsent.size === 0) return;
  const patch = Object.fromEntries(unsent);
  unsent.clear();
  send(patch);
}

export function sendConfig(patch: ConfigPatch): void {
  if (!serverReady) {
    pending = { ...(pending ?? {}), ...patch };
    return;
  }
  send(patch);
}

/** Called once the startup gate has passed; flushes what waited for it. */
export function markServerReady(): void {
  if (serverReady) return;
  serverReady = true;
  // The event stream opens again once the server is back.
  stopFollowing = subscribeServerEvent('ws:reconnected', sendUnsent);
  const p = pending;
  pending = null;
  if (p) send(p);
}

export function isServerReady(): boolean {
  return serverReady;
}

export function resetServerConfigForTests(): void {
  serverReady = false;
  pending = null;
  unsent.clear();
  latestSend.clear();
  stopFollowing?.();
  stopFollowing = null;
}
