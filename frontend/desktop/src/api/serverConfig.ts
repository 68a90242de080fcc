import { requestOk } from './request';

// Settings that the page wants the server to know. They are held back until
// the startup gate has confirmed the server's real port and our token: sent
// earlier they would carry the session token to whatever listens on the
// default port.

type ConfigPatch = Record<string, unknown>;

let serverReady = false;
let pending: ConfigPatch | null = null;

function send(patch: ConfigPatch): void {
  requestOk('/api/config', { method: 'PATCH', body: JSON.stringify(patch) }).catch((e: unknown) => {
    // The local value stays; the server learns it at the next change or start.
    console.warn('[config] the server did not take the settings:', e instanceof Error ? e.message : String(e));
  });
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
}
