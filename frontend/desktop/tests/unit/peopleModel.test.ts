import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MediaFile } from '../../src/api/records';
import {
  addHidden,
  epsFromSlider,
  FACE_CONFIDENCE_EVENT,
  FACE_CONFIDENCE_KEY,
  joinSuggestions,
  readFaceConfidencePreference,
  removeSample,
  saveFaceConfidencePreference,
  sidePhotoCount,
  sliderFromEps,
  toAssignedProfile,
  toFaceRebuildStatus,
  toHiddenAnswer,
  toMergeAnswer,
  toMergeResult,
  toProfilesAnswer,
  toSuggestionsAnswer,
  upsertProfile,
  type ClusterSuggestion,
} from '../../src/features/people/model';
import { formatFileSize, formatMetadataDate, formatMetadataValue, sortProfileFiles, toFacesOfFile, toFilesPage } from '../../src/features/people/profile';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('server answers of the People page', () => {
  it.each([
    ['null', null],
    ['a list', [{ state: 'idle' }]],
    ['no state', { done: 1, total: 2 }],
    ['a numeric state', { state: 3 }],
    ['a text', 'idle'],
  ])('a rebuild status that is %s is refused, so the read counts as failed', (_name, raw) => {
    expect(() => toFaceRebuildStatus(raw)).toThrow();
  });

  it('rebuild counts that are not whole non-negative numbers become 0; skipped is kept only as an object', () => {
    expect(toFaceRebuildStatus({ state: 'running', done: -3, total: 'many', skipped: 5 })).toEqual({ state: 'running', done: 0, total: 0 });
    expect(toFaceRebuildStatus({ state: 'running', done: 2.7, total: Infinity, skipped: { count: '4' } })).toEqual({
      state: 'running',
      done: 2,
      total: 0,
      skipped: { count: 0 },
    });
  });

  it.each([
    ['not an object', 'x', { preparing: false, suggestions: [] }],
    ['preparing only when exactly true', { preparing: 'true', suggestions: 'none' }, { preparing: false, suggestions: [] }],
    [
      'entries without a usable id, and repeats, are dropped',
      {
        preparing: true,
        suggestions: [null, { clusterId: '' }, { clusterId: { x: 1 } }, { clusterId: 7, fileCount: 2 }, { clusterId: 7, fileCount: 9 }, { clusterId: 'c-8', fileCount: NaN }],
      },
      {
        preparing: true,
        suggestions: [
          { clusterId: 7, fileCount: 2, faceCount: 0, sampleFiles: [] },
          { clusterId: 'c-8', fileCount: 0, faceCount: 0, sampleFiles: [] },
        ],
      },
    ],
    [
      'samples need a whole file id and a face id',
      { suggestions: [{ clusterId: 1, sampleFiles: [{ fileId: 1.5, faceId: 1 }, { fileId: -1, faceId: 2 }, { fileId: 3 }, { fileId: 4, faceId: '../x' }, 'x'] }] },
      { preparing: false, suggestions: [{ clusterId: 1, fileCount: 0, faceCount: 0, sampleFiles: [{ fileId: 4, faceId: '../x' }] }] },
    ],
  ])('suggestions: %s', (_name, raw, expected) => {
    expect(toSuggestionsAnswer(raw)).toEqual(expected);
  });

  it('merge pairs need two different groups; samples keep only face ids', () => {
    const answer = toMergeAnswer({
      preparing: false,
      suggestions: [
        { clusterA: 1, clusterB: 1 },
        { clusterA: 1 },
        { clusterA: 1, clusterB: 2, samplesA: [{ faceId: 5 }, { faceId: null }], samplesB: 'x' },
        { clusterA: 1, clusterB: 2 },
        { clusterA: '3', clusterB: 3 },
      ],
    });
    expect(answer.suggestions).toEqual([{ clusterA: 1, clusterB: 2, samplesA: [{ faceId: 5 }], samplesB: [] }]);
  });

  it('hidden groups, profiles, assign and merge answers', () => {
    expect(toHiddenAnswer({})).toEqual([]);
    expect(toHiddenAnswer({ hidden: [{ clusterId: 4, faceCount: 2 }, { clusterId: 4 }, { faceCount: 1 }] })).toEqual([{ clusterId: 4, faceCount: 2, coverFaceId: null }]);
    expect(toProfilesAnswer({ profiles: [{ name: 'no id' }, { id: 1, name: 'A', thumbnailId: {}, assignedCount: '3' }] })).toEqual([
      { id: 1, name: 'A', thumbnailId: null, assignedCount: 0 },
    ]);
    expect(() => toAssignedProfile({ profile: { name: 'x' } })).toThrow();
    expect(() => toAssignedProfile({})).toThrow();
    expect(toAssignedProfile({ profile: { id: 2, name: 'B' } })).toMatchObject({ id: 2, name: 'B' });
    expect(() => toMergeResult({ newFaceCount: 3 })).toThrow();
    expect(toMergeResult({ clusterId: 9, newFaceCount: -1 })).toEqual({ clusterId: 9, newFaceCount: 0 });
  });
});

describe('grouping distance slider', () => {
  it.each([
    [0, 0.6],
    [0.25, 0.8],
    [0.5, 1.0],
    [0.75, 1.064],
    [1, 1.128],
    [-3, 0.6],
    [7, 1.128],
  ])('position %s gives eps %s, and back', (p, eps) => {
    expect(epsFromSlider(p)).toBeCloseTo(eps, 10);
    expect(sliderFromEps(eps)).toBeCloseTo(Math.min(1, Math.max(0, p)), 10);
  });

  it('an eps outside the range sits at an end', () => {
    expect(sliderFromEps(0.1)).toBe(0);
    expect(sliderFromEps(5)).toBe(1);
    expect(sliderFromEps(NaN)).toBe(0.5);
  });
});

describe('local list updates', () => {
  const group = (clusterId: number, fileCount: number, faces: number[]): ClusterSuggestion => ({
    clusterId,
    fileCount,
    faceCount: faces.length,
    sampleFiles: faces.map((f) => ({ fileId: f * 10, faceId: f })),
  });

  it('Same joins both groups into one with summed photos, the first four samples, largest first', () => {
    const list = [group(1, 2, [1, 2]), group(2, 9, [3]), group(3, 3, [4, 5, 6])];
    const pair = { clusterA: 1, clusterB: 3, samplesA: [], samplesB: [] };
    const joined = joinSuggestions(list, pair, { clusterId: 1, newFaceCount: 5 });
    expect(joined.map((s) => [s.clusterId, s.fileCount, s.faceCount])).toEqual([
      [2, 9, 1],
      [1, 5, 5],
    ]);
    expect(joined[1]!.sampleFiles.map((s) => s.faceId)).toEqual([1, 2, 4, 5]);
    // A side that is not listed counts 0 photos.
    expect(joinSuggestions([group(1, 2, [1])], { ...pair, clusterB: 77 }, { clusterId: 1, newFaceCount: 2 })[0]!.fileCount).toBe(2);
  });

  it('side photo counts come from the listed group, else from the samples', () => {
    expect(sidePhotoCount([group(1, 6, [1])], 1, [{}])).toBe(6);
    expect(sidePhotoCount([], 1, [{}, {}])).toBe(2);
  });

  it('removing a face lowers the count, never below 0, and the last sample removes the card', () => {
    const list = [group(1, 0, [1, 2]), group(2, 1, [3])];
    const once = removeSample(list, 1, 1);
    expect(once[0]).toMatchObject({ clusterId: 1, fileCount: 0 });
    expect(once[0]!.sampleFiles.map((s) => s.faceId)).toEqual([2]);
    expect(removeSample(once, 2, 3).map((s) => s.clusterId)).toEqual([1]);
  });

  it('a group hidden twice is listed once', () => {
    const g = group(5, 2, [8, 9]);
    const once = addHidden([], g, 5);
    expect(addHidden(once, g, 5)).toEqual([{ clusterId: 5, faceCount: 2, coverFaceId: 8 }]);
    expect(addHidden([], undefined, 6)).toEqual([{ clusterId: 6, faceCount: 0, coverFaceId: null }]);
  });

  it('a named profile replaces the one with its id and the list is sorted by name', () => {
    const ps = [
      { id: 1, name: 'Zoe', thumbnailId: null, assignedCount: 1 },
      { id: 2, name: 'Ann', thumbnailId: null, assignedCount: 1 },
    ];
    expect(upsertProfile(ps, { id: '1', name: 'Bea', thumbnailId: 3, assignedCount: 4 }).map((p) => p.name)).toEqual(['Ann', 'Bea']);
  });
});

describe('face-confidence preference', () => {
  it.each([
    ['true', true],
    ['TRUE', false],
    ['1', false],
    [null, false],
  ])('stored %s reads %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(FACE_CONFIDENCE_KEY, stored);
    expect(readFaceConfidencePreference()).toBe(expected);
  });

  it('saving stores the text and announces it; a failing store warns and announces nothing', () => {
    const heard = vi.fn();
    window.addEventListener(FACE_CONFIDENCE_EVENT, heard);
    saveFaceConfidencePreference(true);
    expect(localStorage.getItem(FACE_CONFIDENCE_KEY)).toBe('true');
    expect(heard).toHaveBeenCalledTimes(1);

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    saveFaceConfidencePreference(false);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[People diagnostics] cannot save face-confidence preference');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('blocked');
    });
    expect(readFaceConfidencePreference()).toBe(false);
    expect(warn).toHaveBeenCalledWith('[People diagnostics] cannot read face-confidence preference');
    window.removeEventListener(FACE_CONFIDENCE_EVENT, heard);
  });
});

describe('profile photos', () => {
  const f = (id: number, takenAt: number | null, confidence?: number, ingestedAt: number | null = null) =>
    ({ id, takenAt, ingestedAt, confidence, filename: `${id}.jpg` }) as unknown as MediaFile;

  it('dated photos come first in both orders; ties fall back to confidence, then id', () => {
    const files = [f(1, null, 0.9, 50), f(2, 100, 0.5), f(3, 100, 0.9), f(4, 200), f(5, null, 0.1, 80), f(6, 100, 0.5)];
    expect(sortProfileFiles(files, 'newest').map((x) => x.id)).toEqual([4, 3, 6, 2, 5, 1]);
    expect(sortProfileFiles(files, 'oldest').map((x) => x.id)).toEqual([3, 2, 6, 4, 1, 5]);
  });

  it('hostile page and face answers', () => {
    expect(toFilesPage(null)).toEqual({ files: [], total: 0 });
    const page = toFilesPage({ files: [{ id: 'x' }, { id: -1 }, { id: 4, filename: 7 }, 5], total: -2 });
    expect(page.files.map((x) => x.id)).toEqual([4]);
    expect(page.total).toBe(1);
    expect(toFacesOfFile({ width: -5, height: 'x', faces: [{ bbox: {} }, { id: 3, bbox: { x: 'a', y: 2, w: 3, h: 4 } }] })).toEqual({
      width: 0,
      height: 0,
      faces: [{ id: 3, x: 0, y: 2, w: 3, h: 4 }],
    });
  });

  it.each([
    [undefined, '—'],
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [3 * 1024 ** 3, '3.00 GB'],
  ])('file size %s is %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });

  it('metadata values and dates', () => {
    expect(formatMetadataValue(null)).toBe('—');
    expect(formatMetadataValue('')).toBe('—');
    expect(formatMetadataValue({ a: 1 })).toBe('{"a":1}');
    expect(formatMetadataValue(0)).toBe('0');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(formatMetadataValue(cyclic)).toBe('[object Object]');
    expect(formatMetadataDate(NaN, 'en')).toBe('—');
    expect(formatMetadataDate('1700000000', 'en')).toBe('—');
    expect(formatMetadataDate(1e20, 'en')).toBe('—');
    expect(formatMetadataDate(1_700_000_000, 'en')).toBe(formatMetadataDate(1_700_000_000_000, 'en', true));
    // The interface language decides, not the system's.
    expect(formatMetadataDate(1_700_000_000, 'zh-TW')).toBe(new Date(1_700_000_000_000).toLocaleString('zh-TW'));
    expect(formatMetadataDate(1_700_000_000, 'zh-TW')).toMatch(/^2023\/11\/\d{1,2}\s[上下]午/);
  });
});
