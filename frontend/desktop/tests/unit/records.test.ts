import { describe, expect, it } from 'vitest';
import {
  DEFAULT_SERVER_STATUS,
  capDeviceName,
  ollamaAvailable,
  serverVersionText,
  toAdvancedModelState,
  toCaptioningStatus,
  toDesktopSyncStatus,
  toDevice,
  toFace,
  toIngestionStatus,
  toMediaFile,
  toPairRequest,
  toPersonProfile,
  toPlace,
  toSearchResult,
  toServerStatus,
  toSyncProgress,
} from '../../src/api/records';
import { toSessionRecord } from '../../src/features/sync/sessionSummary';
import { toRecentFile } from '../../src/features/recent/recentFiles';
import { toPeer } from '../../src/features/computerSync/model';

const HOSTILE: [string, unknown][] = [
  ['null', null],
  ['undefined', undefined],
  ['a number', 42],
  ['a text', 'ok'],
  ['an array', [1, 2]],
  ['an empty object', {}],
  ['every field mistyped', { ok: 'yes', version: 5, ingestion: 'busy', ollama: 3, devices: {}, id: {}, bbox: [], messages: 1 }],
  ['a prototype key', JSON.parse('{"__proto__":{"ok":true},"constructor":{"x":1}}')],
];

const PARSERS = {
  toServerStatus,
  toDevice,
  toPairRequest,
  toSyncProgress,
  toMediaFile,
  toSearchResult,
  toIngestionStatus,
  toCaptioningStatus,
  toSessionRecord,
  toDesktopSyncStatus,
  toAdvancedModelState,
  toPersonProfile,
  toFace,
  toPlace,
};

describe('hostile records never throw and always give every field', () => {
  const cases = Object.entries(PARSERS).flatMap(([name, parse]) =>
    HOSTILE.map(([what, raw]) => [name, what, parse, raw] as const),
  );
  it.each(cases)('%s from %s', (_name, _what, parse, raw) => {
    const parsed = (parse as unknown as (r: unknown) => Record<string, unknown>)(raw);
    const empty = (parse as unknown as (r: unknown) => Record<string, unknown>)({});
    expect(Object.keys(parsed).sort()).toEqual(Object.keys(empty).sort());
    expect(Object.getPrototypeOf(parsed)).toBe(Object.prototype);
  });
});

describe('ServerStatus', () => {
  it('a status without ingestion reads 0 and 0', () => {
    expect(toServerStatus({ ok: true, version: '1.2' }).ingestion).toEqual({ queued: 0, processing: 0 });
  });

  it('defaults before the first answer', () => {
    expect(DEFAULT_SERVER_STATUS).toMatchObject({
      ok: false,
      version: '-',
      db: 'error',
      syncthing: 'offline',
      ingestion: { queued: 0, processing: 0 },
      desktopSyncRole: 'primary',
      discoveryWarnings: [],
    });
  });

  it.each([
    ['offline', false],
    [{ available: true, model: 'm' }, true],
    [{ available: 'true' }, false],
    [null, false],
  ])('ollama %j available: %s', (ollama, available) => {
    expect(ollamaAvailable(toServerStatus({ ollama }))).toBe(available);
  });

  it.each([
    [{ version: '0.7.6' }, 'v0.7.6'],
    [{ version: '0.7.6', displayVersion: '0.7.6 beta' }, '0.7.6 beta'],
    [{}, 'v-'],
  ])('version text of %j', (raw, text) => {
    expect(serverVersionText(toServerStatus(raw))).toBe(text);
  });
});

describe('Device and pairing', () => {
  it.each([
    [{ displayName: '', deviceName: 'Pixel' }, 'Pixel', null],
    [{ displayName: '', deviceAlias: 'Mum', deviceName: 'Pixel' }, 'Mum', 'Mum'],
    [{ displayName: 'Shown', deviceAlias: 'Mum', deviceName: 'Pixel' }, 'Shown', 'Mum'],
  ])('%j shows %s', (raw, shown, alias) => {
    const d = toDevice(raw);
    expect(d.displayName).toBe(shown);
    expect(d.deviceAlias).toBe(alias);
  });

  it('an ingestion status without thumbnail counters reads them as 0', () => {
    expect(toIngestionStatus({ queued: 2 })).toMatchObject({ queued: 2, thumbnailing: 0, thumbnailed: 0 });
  });

  it.each([
    ['Pixel 8', 'Pixel 8'],
    ['  padded  ', 'padded'],
    ['line\nbreak\u0007', 'line break'],
    ['x'.repeat(200), `${'x'.repeat(63)}…`],
    ['😀'.repeat(70), `${'😀'.repeat(63)}…`],
  ])('pairing name %j is capped plain text', (name, shown) => {
    expect(capDeviceName(name)).toBe(shown);
    expect(toPairRequest({ id: 1, deviceName: name })).toEqual({ id: '1', deviceName: shown });
  });
});

describe('peer names lose their direction controls', () => {
  const evil = 'Lena\u202E\u2066s 8\u2069\u200F';
  it.each([
    ['a phone', () => { const d = toDevice({ id: 'd', deviceName: evil, deviceAlias: evil }); return [d.deviceName, d.deviceAlias, d.displayName]; }],
    ['a transfer', () => [toSyncProgress({ deviceName: evil }).deviceName]],
    ['a recent file', () => { const f = toRecentFile({ id: 1, displayName: evil, deviceName: evil })!; return [f.displayName, f.deviceName]; }],
    ['another computer', () => [toPeer({ deviceId: 'pc', name: evil })!.name]],
  ])('%s', (_what, names) => {
    for (const n of names()) expect(n).toBe('Lenas 8');
  });
});
