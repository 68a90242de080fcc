// Deciding whether a just-approved phone is one that was paired before.
import type { Device } from '../../api/records';

export type KnownDevice = Pick<Device, 'id' | 'deviceName' | 'deviceAlias' | 'displayName' | 'totalUploads'>;

export interface MergeCandidate {
  newDeviceId: string;
  newDeviceName: string;
  existingDevice: KnownDevice;
}

export type DeviceKind = 'iphone' | 'ipad';

export function deviceKind(device: Pick<Device, 'deviceName' | 'deviceAlias' | 'displayName'>): DeviceKind | null {
  const joined = [device.deviceName, device.deviceAlias, device.displayName]
    .filter((s): s is string => typeof s === 'string' && s.length > 0)
    .join(' ')
    .toLowerCase();
  if (/\biphone\b/.test(joined)) return 'iphone';
  if (/\bipad\b/.test(joined)) return 'ipad';
  return null;
}

export function findMergeCandidate<T extends KnownDevice>(newDevice: T, devices: readonly T[]): T | null {
  const others = devices.filter((d) => d.id !== newDevice.id && d.totalUploads > 0);
  const sameName = others.find((d) => d.deviceName === newDevice.deviceName);
  if (sameName) return sameName;
  if (newDevice.totalUploads > 0) return null;
  const kind = deviceKind(newDevice);
  if (kind === null) return null;
  const sameKind = others.filter((d) => deviceKind(d) === kind);
  return sameKind.length === 1 ? sameKind[0]! : null;
}

export function deviceIdSuffix(id: string): string {
  let rest = id.replace(/[^0-9a-fA-F]/g, '');
  if (rest === '') rest = id.replace(/[^A-Za-z0-9]/g, '');
  return rest.slice(0, 4).toUpperCase();
}

/** The name with a short id suffix, so two phones of one name can be told apart. */
export function distinctDeviceName(name: string, id: string): string {
  let base = name.replace(/\s+\([0-9a-fA-F]{4}\)$/, '').trim();
  if (base === '') base = name.trim();
  const suffix = deviceIdSuffix(id);
  // eslint-disable-next-line no-restricted-syntax -- the phone's stored name, the same in every language
  return suffix ? `${base} (${suffix})` : name;
}
