import { create } from 'zustand';
import { apiJson } from '../api/client';
import { isPlainObject, toDevice, type Device } from '../api/records';

export const DEVICE_POLL_MS = 10_000;

export interface DevicesState {
  devices: Device[];
  loaded: boolean;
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

let running: Promise<void> | null = null;
let fetchMark: object | null = null;
// Requests are numbered; an answer older than the one last applied is dropped.
let issued = 0;
let applied = 0;
let pollTimer: ReturnType<typeof setInterval> | null = null;

export const useDevicesStore = create<DevicesState>()((set, get) => ({
  devices: [],
  loaded: false,
  fetchDevices: (options) => {
    if (running && !options?.force) return running;
    const mark = {};
    fetchMark = mark;
    const order = ++issued;
    const current = (async () => {
      try {
        const next = prepareDevices(await apiJson('/api/devices'));
        // A slow poll that ends after a forced refresh holds the older list.
        if (order < applied) return;
        applied = order;
        const { loaded, devices } = get();
        if (!(loaded && sameDevices(devices, next))) set({ devices: next, loaded: true });
      } catch (e) {
        console.warn('[devicesStore] fetchDevices failed:', e);
        if (!get().loaded) set({ loaded: true });
      } finally {
        if (fetchMark === mark) running = null;
      }
    })();
    running = current;
    return current;
  },
  startPolling: () => {
    if (pollTimer !== null) return () => {};
    void get().fetchDevices();
    const timer = setInterval(() => void get().fetchDevices(), DEVICE_POLL_MS);
    pollTimer = timer;
    return () => {
      if (pollTimer === timer) {
        clearInterval(timer);
        pollTimer = null;
      }
    };
  },
}));

export function resetDevicesStoreForTests(): void {
  if (pollTimer !== null) clearInterval(pollTimer);
  pollTimer = null;
  running = null;
  issued = 0;
  applied = 0;
  useDevicesStore.setState({ devices: [], loaded: false });
}
