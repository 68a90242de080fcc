import { afterEach, describe, expect, it } from 'vitest';
import i18n from '../../src/i18n';
import { fileDetailRows, formatDetailValue } from '../../src/features/fileDetails/FileDetailsPanel';
import { progressFigures } from '../../src/features/models/advancedState';
import { reasonDetailText } from '../../src/features/sync/sessionSummary';
import { discoveryValues } from '../../src/features/warnings/warnings';

afterEach(() => i18n.changeLanguage('en'));

// Pieces put together in code take the window's punctuation: full-width in a Chinese window.
const location = () => fileDetailRows({ latitude: 59.91, longitude: 10.75 }, (key, value) => formatDetailValue(key, value, { dateTime: String }), 'image')[0]!.value;
const adapters = () => discoveryValues({ code: 'VIRTUAL_ADAPTER_INTERFERENCE', severity: 'warning', details: { adapters: ['vEthernet', 'docker0'], reason: [] } }).adapters;
const figures = () => progressFigures({ label: 'm', receivedMB: 12, totalMB: 340, percent: 3.6 });
const reason = () => reasonDetailText('Stopped', 'X_NEW');
const read = { location, adapters, figures, reason };

describe('text joined around values', () => {
  it.each([
    ['en', 'location', '59.91, 10.75'],
    ['zh-CN', 'location', '59.91，10.75'],
    ['zh-TW', 'location', '59.91，10.75'],
    ['en', 'adapters', 'vEthernet, docker0'],
    ['zh-CN', 'adapters', 'vEthernet，docker0'],
    ['en', 'figures', ' 12 / 340 MB (4%)'],
    ['zh-CN', 'figures', ' 12 / 340 MB（4%）'],
    ['zh-TW', 'figures', ' 12 / 340 MB（4%）'],
    ['en', 'reason', 'Stopped (X_NEW)'],
    ['zh-CN', 'reason', 'Stopped（X_NEW）'],
  ] as const)('%s: %s', async (lng, site, want) => {
    await i18n.changeLanguage(lng);
    expect(read[site]()).toBe(want);
  });
});
