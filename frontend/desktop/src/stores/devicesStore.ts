import { create } from 'zustand';
import { createPoll, type Poll } from '../components/usePolling';
import { isPlainObject, toDevice, type Device } from '../api/records';
import { requestJson } from '../api/request';
import { readFailure } from '../api/readFailure';

export const DEVICE_POLL_MS = 10_000;

export interface DevicesState {
  devices: Device[];
  /** Whether `devices` is the server's list; a failed read never makes it so. */
  loaded: boolean;
  /** Why the last read failed (the list shown, if any, is the one before); null after a good read. */
  error: string | null;
  fetchDevices(options?: { force?: boolean }): Promise<void>;
  startPolling(): () => void;
}

/** The phones worth showing, from the raw `/api/devices` answer. */
export function prepareDevices(body: unknown): Device[] {
  if (!isPlainObject(body) || !Array.isArray(body.devices)) throw new Error('devices answer holds no device list');
  const all = body.devices.filter(isPlainObject).map(toDevice);
  const live = new Set(all.filter((d) => !d.forgottenAt && d.deviceIdentifier).map((d) => d.deviceIdentifier));
  const kept = all.filter((d) => {
    if (!d.forgottenAt) return true;
    if (d.deviceIdentifier && live.has(d.deviceIdentifier)) return false; // paired again
    return d.totalUploads > 0;
  });
  const byId = new Map<string, Device>();
  for (const d of kept) byId.set(d.id, d); // a later entry replaces an earlier one in its place
  return [...byId.values()];
}

const COMPARED: (keyof Device)[] = [
  'online',
  'lastSeen',
  'totalUploads',
  'deviceName',
  'deviceAlias',
  'displayName',
  'alwaysAllow',
  'forgottenAt',
  'approvedAt',
];

function sameDevices(prev: Device[], next: Device[]): boolean {
  if (prev.length !== next.length) return false;
  const old = new Map(prev.map((d) => [d.id, d]));
  return next.every((d) => {
    const o = old.get(d.id);
    return o !== undefined && COMPARED.every((k) => o[k] === d[k]);
  });
}

// One read of the phone list at a time: a timed read joins the one out, and a
// forced refresh waits behind it (the list may have changed since it was sent).
let poll: Poll | null = null;
let polling = 0;

function devicesPoll(): Poll {
  poll ??= createPoll(
    async (signal) => {
      try {
        const next = prepareDevices(await requestJson('/api/devices', { signal }));
        if (signal.aborted) return;
        const { loaded, devices, error } = useDevicesStore.getState();
        if (!(loaded && sameDevices(devices, next))) useDevicesStore.setState({ devices: next, loaded: true, error: null });
        else if (error !== null) useDevicesStore.setState({ error: null });
      } catch (e) {
        console.warn('[devicesStore] fetchDevices failed:', e);
        // An unread list is not an empty one: what was known stays, and the failure is said.
        const error = readFailure(signal, e);
        if (error !== null) useDevicesStore.setState({ error });
      }
    },
    { intervalMs: DEVICE_POLL_MS },
  );
  return poll;
}

export const useDevicesStore = create<DevicesState>()(() => ({
  devices: [],
  loaded: false,
  error: null,
  fetchDevices: (options) => (options?.force ? devicesPoll().reload() : devicesPoll().join()),
  startPolling: () => {
    const p = devicesPoll();
    polling += 1;
    p.start();
    let stopped = false;
    return () => {
      if (stopped) return;
      stopped = true;
      polling -= 1;
      if (polling === 0) p.stop();
    };
  },
}));

export function resetDevicesStoreForTests(): void {
  poll?.stop();
  poll = null;
  polling = 0;
  useDevicesStore.setState({ devices: [], loaded: false, error: null });
}
