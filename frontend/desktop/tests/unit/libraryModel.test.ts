import { describe, expect, it } from 'vitest';
import { bucketChoice, counterText, dateForMode, dateWithinBuckets, type CounterInput } from '../../src/features/library/libraryModel';
import type { TimelineMode, TimelineSelection } from '../../src/features/library/query';
import type { TimelineBucket } from '../../src/features/library/Timeline';

const d = (year: number | null, month: number | null, day: number | null): TimelineSelection => ({ year, month, day });
const chosen = d(2024, 5, 17);

describe('timeline date choice', () => {
  it.each<[TimelineMode, TimelineSelection]>([
    ['all', d(null, null, null)],
    ['years', d(2024, null, null)],
    ['months', d(2024, 5, null)],
    ['days', chosen],
  ])('switching to %s keeps only the coarser parts', (mode, want) => {
    expect(dateForMode(mode, chosen)).toEqual(want);
  });

  it.each<[TimelineBucket, TimelineSelection, TimelineMode]>([
    [{ year: 2023, count: 4 }, d(2023, null, null), 'years'],
    [{ year: 2023, month: 2, count: 4 }, d(2023, 2, null), 'months'],
    [{ year: 2023, month: 2, day: 9, count: 4 }, d(2023, 2, 9), 'days'],
  ])('a chosen bucket gives its date and granularity', (bucket, date, mode) => {
    expect(bucketChoice(bucket)).toEqual({ date, mode });
  });

  it.each<[string, TimelineMode, TimelineBucket[], TimelineSelection]>([
    ['a year no bucket holds is let go with all below it', 'years', [{ year: 2022, count: 1 }], d(null, null, null)],
    ['a year a bucket holds stays', 'years', [{ year: 2024, count: 1 }], chosen],
    ['a missing month lets the month and day go', 'months', [{ year: 2024, month: 4, count: 1 }], d(2024, null, null)],
    ['a missing day lets only the day go', 'days', [{ year: 2024, month: 5, day: 16, count: 1 }], d(2024, 5, null)],
    ['a held day stays', 'days', [{ year: 2024, month: 5, day: 17, count: 1 }], chosen],
    ['no buckets in "all" change nothing', 'all', [], chosen],
  ])('%s', (_name, mode, list, want) => {
    expect(dateWithinBuckets(mode, chosen, list)).toEqual(want);
  });
});

describe('the counter', () => {
  const base: CounterInput = { failed: false, empty: false, results: null, screenshotFilter: 'all', mediaFilter: 'any', total: 7 };
  it.each<[string, Partial<CounterInput>, { key: string; count: number } | null]>([
    ['a failed read with nothing shown counts nothing', { failed: true, empty: true }, null],
    ['a failed reload over shown rows still counts them', { failed: true }, { key: 'count.files', count: 7 }],
    ['search results count the results', { results: 3, mediaFilter: 'image' }, { key: 'count.results', count: 3 }],
    ['a search with no results says so, not the browse total', { results: 0, empty: true }, { key: 'count.results', count: 0 }],
    ['screenshots count files', { screenshotFilter: 'screenshot', mediaFilter: 'image' }, { key: 'count.files', count: 7 }],
    ['photos', { mediaFilter: 'image' }, { key: 'count.photos', count: 7 }],
    ['videos', { mediaFilter: 'video' }, { key: 'count.videos', count: 7 }],
    ['audio', { mediaFilter: 'audio' }, { key: 'count.audioFiles', count: 7 }],
  ])('%s', (_name, over, want) => {
    expect(counterText({ ...base, ...over })).toEqual(want);
  });
});
