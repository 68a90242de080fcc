import { describe, expect, it } from 'vitest';
import { formatByteProgress, formatBytes, formatEta, formatSpeed } from '../../src/stores/format';

const t = (key: string, values?: Record<string, unknown>) => `${key}${values ? JSON.stringify(values) : ''}`;

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Infinity, '0 B'],
    ['12', '0 B'],
    [undefined, '0 B'],
    [512.4, '512 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [10240, '10 KB'],
    [12 * 1024 * 1024, '12 MB'],
    [1.25 * 1024 ** 3, '1.3 GB'],
    [3 * 1024 ** 4, '3072 GB'],
  ])('%s -> %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it('speed adds /s', () => {
    expect(formatSpeed(2048)).toBe('2 KB/s');
  });
});

describe('formatEta', () => {
  it.each([
    [Number.NaN, 'activity:devices.lessThanOneMinuteLeft'],
    [0, 'activity:devices.lessThanOneMinuteLeft'],
    [59, 'activity:devices.lessThanOneMinuteLeft'],
    [60, 'activity:devices.minutesLeft{"count":1}'],
    [61, 'activity:devices.minutesLeft{"count":2}'],
    [3599, 'activity:devices.minutesLeft{"count":60}'],
    [3600, 'activity:devices.hoursLeft{"hours":1}'],
    [3601, 'activity:devices.hoursMinutesLeft{"hours":1,"minutes":1}'],
    [7200, 'activity:devices.hoursLeft{"hours":2}'],
  ])('%s s', (s, text) => {
    expect(formatEta(s, t)).toBe(text);
  });
});

describe('formatByteProgress', () => {
  it.each([
    [{ bytesReceived: 1024, bytesTotal: 2048 }, 'activity:devices.byteProgress{"received":"1 KB","total":"2 KB"}'],
    [
      { bytesReceived: 1024, bytesTotal: 2048, speedBytesPerSecond: 1024, etaSeconds: 0 },
      'activity:devices.byteProgressWithSpeed{"received":"1 KB","total":"2 KB","speed":"1 KB/s"}',
    ],
    [
      { bytesReceived: 1024, bytesTotal: null, speedBytesPerSecond: null, etaSeconds: 30 },
      'activity:devices.byteProgressWithEta{"received":"1 KB","total":"0 B","eta":"activity:devices.lessThanOneMinuteLeft"}',
    ],
    [
      { bytesReceived: 0, bytesTotal: 2048, speedBytesPerSecond: 10, etaSeconds: 120 },
      'activity:devices.byteProgressWithSpeedEta{"received":"0 B","total":"2 KB","speed":"10 B/s","eta":"activity:devices.minutesLeft{\\"count\\":2}"}',
    ],
  ])('%j', (figures, text) => {
    expect(formatByteProgress(figures, t)).toBe(text);
  });
});
