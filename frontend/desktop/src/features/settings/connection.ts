import { isPlainObject, type DesktopSyncStatus } from '../../api/records';

export interface SyncPortAnswer {
  port: number | null;
  selectedPort: number | null;
  nextFreePort: number | null;
  defaultPort: number | null;
  portMode: string;
  supportedRange: [number, number] | null;
  restartRequired: boolean;
}

const FALLBACK_RANGE: [number, number] = [7826, 7836];

function portNumber(v: unknown): number | null {
  return typeof v === 'number' && Number.isInteger(v) && v > 0 && v < 65536 ? v : null;
}

export function toSyncPortAnswer(raw: unknown): SyncPortAnswer {
  const o = isPlainObject(raw) ? raw : {};
  const range = o.supportedRange;
  const lo = Array.isArray(range) ? portNumber(range[0]) : null;
  const hi = Array.isArray(range) ? portNumber(range[1]) : null;
  return {
    port: portNumber(o.port),
    selectedPort: portNumber(o.selectedPort),
    nextFreePort: portNumber(o.nextFreePort),
    defaultPort: portNumber(o.defaultPort),
    portMode: typeof o.portMode === 'string' ? o.portMode : '',
    supportedRange: lo !== null && hi !== null && lo <= hi ? [lo, hi] : null,
    restartRequired: o.restartRequired === true,
  };
}

export function portRange(a: SyncPortAnswer | null): [number, number] {
  return a?.supportedRange ?? FALLBACK_RANGE;
}

/** The port to show as current; null while no answer named one (a guess is never shown as the port). */
export function currentPort(a: SyncPortAnswer | null): number | null {
  return a?.selectedPort ?? a?.port ?? null;
}

/** What the port field starts with. */
export function initialPortText(a: SyncPortAnswer): string {
  const n = a.selectedPort ?? a.nextFreePort ?? a.defaultPort;
  return n === null ? '' : String(n);
}

/** The typed text as the server gets it; text that is no number goes as null. */
export function portFromInput(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : null;
}

export type LanPolicyState = 'verified' | 'verifying' | 'notInstalled' | 'unavailable' | 'failed';

export function lanPolicyState(status: DesktopSyncStatus | null, loadFailed: boolean): LanPolicyState {
  if (loadFailed) return 'unavailable';
  if (!status) return 'verifying';
  if (status.errorCode === 'LAN_POLICY_FAILED' || status.networkMode === 'lan_only_error') return 'failed';
  if (status.networkMode === 'lan_only' && status.networkPolicyVerified) return 'verified';
  if (status.state === 'not_installed') return 'notInstalled';
  if (status.state === 'error') return 'unavailable';
  return 'verifying';
}

/** The text of a shell command's failure: the shell rejects with a plain text. */
export function commandErrorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
