import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import i18n from '../../src/i18n';
import { presenceKey, presenceOf } from '../../src/features/sync/presence';
import {
  canRetry,
  decimalSize,
  directionLabelKey,
  durationText,
  eventTime,
  reasonLabelKey,
  sessionAttempts,
  sessionKind,
  statusLabelKey,
  toSessionList,
  toSessionRecord,
} from '../../src/features/sync/sessionSummary';

const activity: Record<string, string> = JSON.parse(
  readFileSync(resolve(__dirname, '../../src/i18n/locales/en/activity.json'), 'utf8'),
);
const has = (key: string) => key in activity || `${key}_other` in activity;

describe('status, reason and direction labels', () => {
  it.each([
    ['completed', 'syncHistory.completed', 'Completed'],
    ['caught_up', 'syncHistory.completed', 'Completed'],
    ['resumed', 'syncHistory.completed', 'Completed'],
    ['paused', 'syncHistory.interrupted', 'Interrupted'],
    ['interrupted', 'syncHistory.interrupted', 'Interrupted'],
    ['completed_with_failures', 'syncHistory.completedWithFailures', 'Completed with failures'],
    ['in_progress', 'syncHistory.inProgress', 'In progress'],
    ['failed', 'syncHistory.failed', 'Failed'],
    ['cancelled', 'syncHistory.cancelled', 'Cancelled'],
    ['exploded', 'syncHistory.unknownStatus', 'Unknown'],
    ['__proto__', 'syncHistory.unknownStatus', 'Unknown'],
    ['', 'syncHistory.unknownStatus', 'Unknown'],
  ])('state %s -> %s', (state, key, english) => {
    expect(statusLabelKey(state)).toBe(key);
    expect(activity[key]).toBe(english);
  });

  it.each([
    [{ state: 'completed', interruptionCauseCode: 'mobile_silent', terminalReasonCode: 'network_error' }, null],
    [{ state: 'interrupted', interruptionCauseCode: 'mobile_silent', terminalReasonCode: null }, 'syncHistory.interruptionCause.mobile_silent'],
    [{ state: 'interrupted', interruptionCauseCode: 'alien_abduction', terminalReasonCode: null }, 'syncHistory.interruptionCause.unknown'],
    [{ state: 'interrupted', interruptionCauseCode: null, terminalReasonCode: 'network_error' }, 'syncHistory.reason.network_error'],
    [{ state: 'interrupted', interruptionCauseCode: null, terminalReasonCode: 'interrupted' }, 'syncHistory.reason.interrupted'],
    [{ state: 'failed', interruptionCauseCode: 'mobile_silent', terminalReasonCode: 'server_error' }, 'syncHistory.reason.server_error'],
    [{ state: 'failed', interruptionCauseCode: null, terminalReasonCode: null }, null],
    [{ state: 'failed', interruptionCauseCode: null, terminalReasonCode: 'storage_full' }, 'syncHistory.reason.unknown_error'],
    [{ state: 'completed_with_failures', interruptionCauseCode: null, terminalReasonCode: 'hasOwnProperty' }, 'syncHistory.reason.unknown_error'],
  ])('reason of %o', (session, key) => {
    expect(reasonLabelKey(session)).toBe(key);
    if (key) expect(has(key)).toBe(true);
  });

  it('an interrupted session whose reason is "interrupted" reads the same text twice, so the row shows it once', () => {
    const key = reasonLabelKey({ state: 'interrupted', interruptionCauseCode: null, terminalReasonCode: 'interrupted' })!;
    expect(activity[key]).toBe(activity[statusLabelKey('interrupted')]);
  });

  it.each([
    ['sent', 'syncHistory.computer.sent'],
    ['received', 'syncHistory.computer.received'],
    ['role_change', 'syncHistory.computer.roleChange'],
    ['recovery', 'syncHistory.computer.recovery'],
    ['sideways', 'syncHistory.computer.status'],
    [null, 'syncHistory.computer.status'],
  ])('direction %s -> %s', (direction, key) => {
    expect(directionLabelKey(direction)).toBe(key);
    expect(has(key)).toBe(true);
  });

  it('every reason and cause code has its text', () => {
    for (const code of ['already_uploaded', 'cancelled_by_user', 'desktop_removed_tombstone', 'duplicate_content', 'interrupted', 'network_error', 'permission_denied', 'server_error', 'source_unavailable', 'unknown_error', 'unsupported_media', 'none']) {
      expect(has(`syncHistory.reason.${code}`), code).toBe(true);
    }
    for (const code of ['desktop_restart', 'replaced_by_new_batch', 'mobile_background_silent', 'mobile_silent', 'unknown']) {
      expect(has(`syncHistory.interruptionCause.${code}`), code).toBe(true);
    }
  });
});

describe('figures', () => {
  it.each([
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1 KB'],
    [999_999, '1000 KB'],
    [1_499_999, '1.5 MB'],
    [1_500_000, '1.5 MB'],
    [999_999_999, '1000.0 MB'],
    [2_000_000_000, '2.0 GB'],
  ])('decimal size of %i is %s', (n, text) => {
    expect(decimalSize(n)).toBe(text);
  });

  it.each([
    [59, '59s'],
    [61, '1m 1s'],
    [260, '4m 20s'],
    [3600, '1h 0m'],
    [3900, '1h 5m'],
    [7.9, '7s'],
    [-5, '0s'],
    [Number.NaN, '0s'],
  ])('duration of %s s is %s', (s, text) => {
    expect(durationText(s)).toBe(text);
  });

  it.each([
    [{ kind: 'computer', eventAt: 200, startedAt: 100 }, 200],
    [{ kind: 'computer', eventAt: null, startedAt: 100 }, 100],
    [{ kind: 'phone', eventAt: 200, startedAt: 100 }, 100],
  ])('event time of %o', (s, t) => {
    expect(eventTime(s)).toBe(t);
  });

  it.each([
    [{ failedCount: 2, state: 'completed_with_failures' }, true],
    [{ failedCount: 1, state: 'failed' }, true],
    [{ failedCount: 1, state: 'interrupted' }, true],
    [{ failedCount: 0, state: 'failed' }, false],
    [{ failedCount: 3, state: 'completed' }, false],
  ])('can retry %o: %s', (s, yes) => {
    expect(canRetry(s)).toBe(yes);
  });

  it('kind and attempts', () => {
    expect(sessionKind({ kind: 'computer' })).toBe('computer');
    expect(sessionKind({ kind: 'phone-ish' })).toBe('phone');
    expect(sessionAttempts(toSessionRecord({}))).toEqual([]);
  });
});

describe('presence (45 s rule)', () => {
  const now = Date.parse('2025-06-01T12:00:00Z');
  const ago = (s: number) => new Date(now - s * 1000).toISOString();
  it.each([
    [{ online: true, lastSeen: ago(44) }, 'activeNow'],
    [{ online: true, lastSeen: ago(45) }, 'recentlyActive'],
    [{ online: true, lastSeen: null }, 'activeNow'],
    [{ online: true, lastSeen: 'yesterday-ish' }, 'activeNow'],
    [{ online: false, lastSeen: ago(600) }, 'lastSeen'],
    [{ online: false, lastSeen: null }, 'neverSeen'],
  ])('%o -> %s', (device, kind) => {
    const p = presenceOf(device, now);
    expect(p.kind).toBe(kind);
    expect(has(presenceKey(p))).toBe(true);
  });
});

describe('reading history entries from the server', () => {
  it.each([
    ['not an object', 'oops', { id: '', state: '', uploadedCount: 0, attempts: [] }],
    ['numbers as text', { id: 7, uploadedCount: '12', failedCount: -3 }, { id: '7', uploadedCount: 0, failedCount: 0 }],
    ['infinite bytes', { uploadedBytes: Infinity, durationSeconds: NaN }, { uploadedBytes: 0, durationSeconds: null }],
    ['attempts not a list', { attempts: { 0: {} } }, { attempts: [] }],
    ['a huge device name', { sourceDeviceName: 'x'.repeat(10_000) }, { sourceDeviceName: 'x'.repeat(128) }],
    ['a name with markup', { sourceDeviceName: '<img src=x onerror=alert(1)>' }, { sourceDeviceName: '<img src=x onerror=alert(1)>' }],
    ['an object as id', { id: { toString: 1 } }, { id: '' }],
    ['cause of the wrong type', { interruptionCauseCode: 5, terminalReasonCode: '' }, { interruptionCauseCode: null, terminalReasonCode: null }],
  ])('%s', (_what, raw, expected) => {
    expect(toSessionRecord(raw)).toMatchObject(expected);
  });

  it.each([
    [null, 0],
    [{ sessions: 'many' }, 0],
    [{ sessions: [1, null, { id: 'a' }, []] }, 1],
  ])('session list of %o has %i entries', (body, n) => {
    expect(toSessionList(body)).toHaveLength(n);
  });
});

describe('durations and counts in the window language', () => {
  const at = async <T>(language: string, read: () => T): Promise<T> => {
    const before = i18n.language;
    await i18n.changeLanguage(language);
    try {
      return read();
    } finally {
      await i18n.changeLanguage(before);
    }
  };

  it.each([
    ['en', 312, '5m 12s'],
    ['en', 3900, '1h 5m'],
    ['zh-CN', 312, '5 分 12 秒'],
    ['zh-CN', 3900, '1 小时 5 分'],
    ['zh-CN', 42, '42 秒'],
    ['zh-TW', 312, '5 分 12 秒'],
    ['zh-TW', 3900, '1 小時 5 分'],
  ])('%s: %i s reads %s', async (language, seconds, text) => {
    expect(await at(language, () => durationText(seconds))).toBe(text);
  });

  it.each([
    ['en', 'activity:devices.receivingOf', { received: '1', total: 1, count: 1 }, 'Receiving 1 of 1 file'],
    ['en', 'activity:devices.receivingOf', { received: '1', total: 3, count: 3 }, 'Receiving 1 of 3 files'],
    ['en', 'activity:devices.receiving', { received: 1, count: 1 }, 'Receiving 1 file'],
    ['en', 'map:geotaggedCluster', { count: 1 }, '1 geotagged photo'],
    ['en', 'map:geotaggedCluster', { count: 2 }, '2 geotagged photos'],
    ['zh-CN', 'map:geotaggedCluster', { count: 1 }, '1 张带地理标记的照片'],
  ])('%s: %s with %o reads %s', async (language, key, values, text) => {
    expect(await at(language, () => i18n.t(key, values))).toBe(text);
  });
});
