import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_LAYOUT,
  builtPathError,
  customPath,
  dateValid,
  effectiveTemplate,
  exportBody,
  exportOutcome,
  extensionFor,
  fileLabel,
  fixedDateOf,
  initialPreset,
  insertPart,
  labelsError,
  movePart,
  movePartTo,
  parseFavorite,
  presetsFor,
  previewLines,
  queryLabel,
  removePart,
  rewriteSeparators,
  sequenceStartOf,
  splitTemplate,
  templateError,
  toLabelSuggestions,
  usedLabels,
  type ExportFile,
  type NamingSettings,
} from '../../src/features/export/naming';
import { exportProblems } from '../../src/features/export/exportChecks';

const DAY = 86_400;
// 2026-08-14 12:00 UTC
const AUG14 = 1_786_708_800;

function photo(id: number, over: Partial<ExportFile> = {}): ExportFile {
  return { id, filename: `IMG_${id}.HEIC`, mimeType: 'image/heic', takenAt: AUG14 + id, ingestedAt: null, ...over };
}
const video = (id: number, over: Partial<ExportFile> = {}) => photo(id, { filename: `VID_${id}.MOV`, mimeType: 'video/quicktime', ...over });

function settings(over: Partial<NamingSettings> = {}): NamingSettings {
  return {
    preset: 'event-sequence',
    convertToJpeg: false,
    customTemplate: DEFAULT_LAYOUT.customTemplate,
    customDateSource: 'photo',
    separator: '-',
    sequenceStart: 1,
    dateOrder: 'ymd',
    fixedDate: { year: '2026', month: '08', day: '14' },
    labels: { who: 'Lena', what: 'Birthday Party', where: '' },
    profileName: 'Lena Marsh',
    total: 2,
    ...over,
  };
}

const names = (files: ExportFile[], s: NamingSettings) => previewLines(files, s).map((l) => `${l.key.replace('export.preview', '')}: ${l.filename}`);

afterEach(() => vi.restoreAllMocks());

describe('custom template checks', () => {
  it.each([
    ['the default', DEFAULT_LAYOUT.customTemplate, null],
    ['folders by device and month', '{device}/{year}-{month}/{originalFilename}', null],
    ['two slashes in a row', '{year}//{originalFilename}', 'unsafeSegment'],
    ['a leading slash (an absolute path)', '/etc/{originalFilename}', 'unsafeSegment'],
    ['a parent folder', '{year}/../{originalFilename}', 'unsafeSegment'],
    ['a parent folder at the start', '../{originalFilename}', 'unsafeSegment'],
    ['a current folder', './{originalFilename}', 'unsafeSegment'],
    ['a misspelt token', '{yaer}-{month}', 'unsupportedToken'],
    ['a closing brace before any opening one', '}{year}', 'malformed'],
    ['an opening brace without its end', '{year', 'malformed'],
    ['a brace opened twice', '{ye{ar}', 'malformed'],
    ['a backslash that would make a folder elsewhere', '{year}\\..\\{month}', 'unsafeCharacter'],
    ['a drive colon', 'C:{year}', 'unsafeCharacter'],
    ['a control character', '{year}\u0001{month}', 'unsafeCharacter'],
    ['a question mark', '{year}?', 'unsafeCharacter'],
  ])('%s', (_name, template, expected) => {
    expect(templateError(template)).toBe(expected);
  });

  it.each([
    ['original file name ends the path: no extension', '{year}/{originalFilename}', '{year}/{originalFilename}'],
    ['year / month gets the extension after the month', '{year}/{month}', '{year}/{month}{ext}'],
    ['an {ext} in the middle moves to the end', '{year}{ext}-{month}', '{year}-{month}{ext}'],
    ['original file name in a folder only', '{originalFilename}/{year}', '{originalFilename}/{year}{ext}'],
    ['empty', '', '{originalFilename}'],
    ['only {ext}', '{ext}', '{originalFilename}'],
  ])('effective template: %s', (_name, template, expected) => {
    expect(effectiveTemplate(template)).toBe(expected);
  });

  it('splits tokens from the literal runs between them; unknown names stay literal', () => {
    expect(splitTemplate('{year}-{foo}/{ext}')).toEqual([
      { kind: 'token', text: '{year}' },
      { kind: 'literal', text: '-{foo}/' },
      { kind: 'token', text: '{ext}' },
    ]);
    expect(splitTemplate('plain')).toEqual([{ kind: 'literal', text: 'plain' }]);
  });
});

describe('labels and the fixed date', () => {
  it.each([
    ['one label is enough', { who: '', what: 'Party', where: '' }, null],
    ['all empty', { who: ' ', what: '', where: '\t' }, 'empty'],
    ['a Who with a slash is a folder path', { who: 'a/b', what: 'x', where: '' }, 'unsafeSegment'],
    ['a parent folder', { who: '', what: ' .. ', where: '' }, 'unsafeSegment'],
    ['a backslash', { who: '', what: '', where: 'a\\b' }, 'unsafeCharacter'],
    ['a colon', { who: 'x:y', what: '', where: '' }, 'unsafeCharacter'],
  ])('%s', (_name, labels, expected) => {
    expect(labelsError(labels)).toBe(expected);
  });

  it('the custom template checks only the labels it uses and needs none', () => {
    const labels = { who: '../..', what: '', where: '' };
    expect(labelsError(labels, { requireOne: false, used: ['what'] })).toBeNull();
    expect(labelsError(labels, { requireOne: false, used: ['who'] })).toBe('unsafeSegment');
  });

  it.each([
    ['2026', '08', '14', true],
    ['2026', '8', '14', false],
    ['2026', '13', '01', false],
    ['2026', '00', '01', false],
    ['2026', '12', '32', false],
    ['2026', '12', '00', false],
    ['226', '01', '01', false],
    ['2026', '1/', '01', false],
    ['２０２６', '01', '01', false],
  ])('%s-%s-%s valid: %s', (year, month, day, ok) => {
    expect(dateValid({ year, month, day })).toBe(ok);
  });

  it('takes the first file’s local date, then the import time, then now; a negative time counts as 0', () => {
    const local = (ms: number) => {
      const d = new Date(ms);
      return { year: String(d.getFullYear()).padStart(4, '0'), month: String(d.getMonth() + 1).padStart(2, '0'), day: String(d.getDate()).padStart(2, '0') };
    };
    expect(fixedDateOf(photo(1, { takenAt: AUG14 }), 0)).toEqual(local(AUG14 * 1000));
    expect(fixedDateOf(photo(1, { takenAt: null, ingestedAt: AUG14 - DAY }), 0)).toEqual(local((AUG14 - DAY) * 1000));
    expect(fixedDateOf(undefined, AUG14 * 1000)).toEqual(local(AUG14 * 1000));
    expect(fixedDateOf(photo(1, { takenAt: -5000 }), 0)).toEqual(local(0));
  });

  it.each([
    ['a search of two words', 'red car', 'IMG_1.jpg', 'red car', 'IMG_1'],
    ['two characters are too short', 'ab', 'IMG_1.jpg', '', 'IMG_1'],
    ['forbidden characters and slashes become spaces', ' a/b:c  ', 'x.jpg', 'a b c', 'x'],
    ['a name of forbidden characters keeps its bare name', '', '???.png', '', '???'],
    ['only the last extension goes', '', 'trip.backup.jpeg', '', 'trip.backup'],
  ])('prefill: %s', (_name, query, filename, fromQuery, fromFile) => {
    expect(queryLabel(query)).toBe(fromQuery);
    expect(fileLabel(filename)).toBe(fromFile);
  });
});

describe('preview names', () => {
  it('one file with the event preset has no number', () => {
    expect(names([photo(1)], settings({ total: 1 }))).toEqual(['First: 20260814-lena-birthday-party.HEIC']);
  });

  it('a video among photos is marked and counted apart', () => {
    const files = [photo(1), video(2), photo(3)];
    expect(names(files, settings({ total: 3 }))).toEqual([
      'First: 20260814-lena-birthday-party (1).HEIC',
      'Video: 20260814-lena-birthday-party-video (1).MOV',
      'Last: 20260814-lena-birthday-party (2).HEIC',
    ]);
  });

  it('numbering presets sort by time then id; the start number and separator apply', () => {
    const files = [photo(9, { takenAt: AUG14 + 50 }), photo(3, { takenAt: AUG14 + 50 }), photo(5, { takenAt: null, ingestedAt: AUG14 })];
    expect(names(files, settings({ total: 3, sequenceStart: 7, separator: '_', labels: { who: '', what: 'Summer  Trip', where: 'Oslo' } }))).toEqual([
      'First: 20260814_summer_trip_oslo (7).HEIC',
      'Last: 20260814_summer_trip_oslo (9).HEIC',
    ]);
  });

  it('the first video is left out when it is also the last file', () => {
    expect(names([photo(1), video(2)], settings())).toEqual(['First: 20260814-lena-birthday-party (1).HEIC', 'Last: 20260814-lena-birthday-party-video (1).MOV']);
  });

  it('date sequences restart each UTC date and follow the chosen order; the profile name joins', () => {
    const files = [photo(1), photo(2), photo(3, { takenAt: AUG14 + DAY })];
    expect(names(files, settings({ preset: 'date-sequence', total: 3 }))).toEqual(['First: 20260814-1.HEIC', 'Last: 20260815-1.HEIC']);
    expect(names(files.slice(0, 2), settings({ preset: 'profile-date-sequence', dateOrder: 'dmy' }))).toEqual(['First: 14082026-lena-marsh-1.HEIC', 'Last: 14082026-lena-marsh-2.HEIC']);
    expect(names([photo(1)], settings({ preset: 'date-sequence', dateOrder: 'mdy', total: 1 }))).toEqual(['First: 08142026-1.HEIC']);
  });

  it('custom: tokens, collapsed separators, the last segment shown', () => {
    const s = settings({ preset: 'custom', customTemplate: DEFAULT_LAYOUT.customTemplate, labels: { who: 'Lena', what: '', where: 'Oslo' }, total: 2 });
    // The empty What leaves "--", which becomes one; "-" before " (" goes.
    expect(names([photo(1), photo(2)], s)).toEqual(['First: 20260814-lena-oslo (1).HEIC', 'Last: 20260814-lena-oslo (2).HEIC']);
    const folders = settings({ preset: 'custom', customTemplate: '{mediaType}/{year}-{month}/{originalFilename}', convertToJpeg: true });
    expect(customPath(photo(1), 1, folders)).toBe('Photos/2026-08/IMG_1.HEIC');
    expect(customPath(video(2), 1, folders)).toBe('Videos/2026-08/VID_2.MOV');
    expect(customPath(photo(3, { mimeType: 'audio/wav', filename: '' }), 1, folders)).toBe('Media/2026-08/IMG_0001.JPG');
    const fixed = settings({ preset: 'custom', customTemplate: '{year}{month}{day}_{sequence}', customDateSource: 'fixed', fixedDate: { year: '1999', month: '12', day: '31' }, separator: '_' });
    expect(customPath(photo(1), 4, fixed)).toBe('19991231_4.HEIC');
  });

  it.each([
    ['own extension as written', photo(1, { filename: 'a.Jpeg', mimeType: 'image/jpeg' }), true, '.Jpeg'],
    ['JPEG conversion for other pictures', photo(1), true, '.jpg'],
    ['no conversion for JPEG itself', photo(1, { filename: 'a.jpe', mimeType: 'image/jpeg' }), true, '.jpe'],
    ['video without an extension', video(1, { filename: 'clip' }), false, '.mp4'],
    ['picture without an extension', photo(1, { filename: 'pic' }), false, '.jpg'],
    ['a dot file has no extension', photo(1, { filename: '.hidden' }), false, '.jpg'],
    ['a trailing dot', photo(1, { filename: 'pic.' }), false, '.jpg'],
    ['the dot inside a folder part does not count', photo(1, { filename: 'a.b/c' }), false, '.jpg'],
    ['a forbidden character after the dot', photo(1, { filename: 'a.j|pg' }), false, '.jpg'],
  ])('extension: %s', (_name, file, jpeg, expected) => {
    expect(extensionFor(file, jpeg)).toBe(expected);
  });
});

describe('a name never leaves the chosen folder', () => {
  const hostileNames = ['../../etc/passwd', '..', '.', '..\\..\\boot.ini', '/abs/path.jpg', 'C:\\Windows\\x.jpg', 'a/../../b.png', 'name\u0000.jpg', 'con:.jpg', ''];
  const hostileLabels = ['', '   ', '../..', '/', 'a/b', '..', 'x\\y', ' . ', 'ok'];
  const templates = [
    '{originalFilename}',
    '{year}/{originalFilename}',
    '{who}/{originalFilename}',
    '{who}/{what}/{where}/{originalFilename}',
    '{who}.{what}/{sequence}',
    '{who} {where}/{sequence}',
    '{device}/{mediaType}/{sequence}',
    DEFAULT_LAYOUT.customTemplate,
  ];

  function assertInside(path: string) {
    const segments = path.split('/');
    expect(path.startsWith('/'), path).toBe(false);
    for (const seg of segments) {
      expect(seg.trim() === '' || seg === '.' || seg === '..', `${JSON.stringify(path)} has segment ${JSON.stringify(seg)}`).toBe(false);
      expect(/[<>:"\\|?*\u0000-\u001f]/.test(seg), path).toBe(false);
    }
  }

  it.each(templates)('template %s: with any file name and labels, empty ones too, the checks refuse it or the path stays inside', (template) => {
    expect(templateError(template)).toBeNull();
    for (const filename of hostileNames) {
      for (const who of hostileLabels) {
        for (const what of hostileLabels) {
          const labels = { who, what, where: what === 'ok' ? '' : 'ok' };
          const s = settings({ preset: 'custom', customTemplate: template, labels });
          const file = photo(1, { filename });
          const refused = labelsError(labels, { requireOne: false, used: usedLabels(template) }) !== null || builtPathError([file], s) !== null;
          if (!refused) assertInside(customPath(file, 1, s));
        }
      }
    }
  });

  it.each([
    ['{who}/{originalFilename}', { who: '', what: 'x', where: '' }, '/IMG_1.HEIC'],
    ['{who}/{what}/{originalFilename}', { who: '', what: '', where: '' }, '//IMG_1.HEIC'],
    ['{who}.{what}/{sequence}', { who: '', what: '', where: '' }, './1.HEIC'],
    ['{who} {where}/{sequence}', { who: '', what: '', where: '' }, ' /1.HEIC'],
  ])('%s with empty labels builds %j and is refused', (template, labels, built) => {
    const s = settings({ preset: 'custom', customTemplate: template, labels, separator: '_' });
    expect(customPath(photo(1), 1, s)).toBe(built);
    expect(builtPathError([photo(1)], s)).toBe('unsafeSegment');
    expect(builtPathError([photo(1)], { ...s, labels: { who: 'Lena', what: 'Party', where: 'Oslo' } })).toBeNull();
  });

  it('the preset names stay single file names', () => {
    for (const filename of hostileNames) {
      for (const preset of ['event-sequence', 'date-sequence', 'profile-date-sequence'] as const) {
        const lines = previewLines([photo(1, { filename })], settings({ preset, profileName: '../../x', labels: { who: 'ok', what: '', where: '' } }));
        for (const l of lines) {
          expect(l.filename.includes('/'), l.filename).toBe(false);
          expect(l.filename.includes('\\'), l.filename).toBe(false);
        }
      }
    }
  });
});

describe('editing the template parts', () => {
  const T = '{year}-{who}{ext}';

  it('inserts after the selected part, keeps {ext} last and selects the new part', () => {
    expect(insertPart(T, 0, '{month}')).toEqual({ template: '{year}{month}-{who}{ext}', selected: 1 });
    expect(insertPart(T, null, '/')).toEqual({ template: '{year}-{who}/{ext}', selected: 3 });
    // Without {ext} in the template nothing stays selected.
    expect(insertPart('{year}/{originalFilename}', 0, '_')).toEqual({ template: '{year}_/{originalFilename}', selected: null });
  });

  // The moved part stays selected where it lands, though {ext} goes back to the end and literals merge.
  it.each<[string, string, number, number, string, number]>([
    ['a token one step left', T, 2, 1, '{year}{who}-{ext}', 1],
    ['a token past a separator it then follows', '{year}-{month}_{ext}', 2, 3, '{year}-_{month}{ext}', 2],
    ['a separator that merges with its new neighbour', '{year}-{month}_{ext}', 1, 2, '{year}{month}-_{ext}', 2],
    ['{ext} moved left goes back to the end', T, 3, 2, T, 3],
    ['a typed {ext} before the part no longer counts', '{ext}{year}-{month}', 3, 2, '{year}{month}-{ext}', 1],
  ])('movePartTo: %s', (_name, template, from, to, after, selected) => {
    expect(movePartTo(template, from, to)).toEqual({ template: after, selected });
  });

  it('moves and removes parts; {ext} is never removed and the last part stays', () => {
    expect(movePart(T, 0, 2)).toBe('-{who}{year}{ext}');
    expect(movePart(T, 3, 0)).toBe('{year}-{who}{ext}');
    expect(removePart(T, 1)).toBe('{year}{who}{ext}');
    expect(removePart(T, 3)).toBe(T);
    expect(removePart('{originalFilename}', 0)).toBe('{originalFilename}');
  });

  it('a new separator rewrites the separator-only literals to the same length', () => {
    expect(rewriteSeparators('{year}__{month} - {who} ({sequence}){ext}', '_')).toBe('{year}__{month}___{who} ({sequence}){ext}');
    expect(rewriteSeparators('{year}-{month}/{originalFilename}', ' ')).toBe('{year} {month}/{originalFilename}');
  });
});

describe('the stored favourite', () => {
  it.each([
    ['nothing stored', null, DEFAULT_LAYOUT, false],
    ['not JSON', '{oops', DEFAULT_LAYOUT, false],
    ['an array', '[1]', DEFAULT_LAYOUT, true],
    ['null', 'null', DEFAULT_LAYOUT, true],
    [
      'every field out of range',
      JSON.stringify({ preset: 'evil', convertToJpeg: 'yes', customTemplate: 5, eventSeparator: '/', eventSequenceStart: 0, profileDateOrder: 'ydm', customDateSource: 'exif' }),
      DEFAULT_LAYOUT,
      true,
    ],
    ['a fractional start', JSON.stringify({ eventSequenceStart: 1.5 }), DEFAULT_LAYOUT, true],
    [
      'a full layout',
      JSON.stringify({ preset: 'custom', convertToJpeg: true, customTemplate: '{year}', eventSeparator: ' ', eventSequenceStart: 12, profileDateOrder: 'dmy', customDateSource: 'fixed' }),
      { preset: 'custom', convertToJpeg: true, customTemplate: '{year}', eventSeparator: ' ', eventSequenceStart: 12, profileDateOrder: 'dmy', customDateSource: 'fixed' },
      true,
    ],
  ])('%s', (_name, raw, layout, stored) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(parseFavorite(raw)).toEqual({ layout, stored });
  });

  it('unreadable JSON is logged', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    parseFavorite('{');
    expect(warn.mock.calls[0]![0]).toBe('[LibraryExportDialog] could not load export favorite:');
  });

  it('the library never opens on the profile preset; the profile always does', () => {
    expect(initialPreset('library', 'profile-date-sequence')).toBe('event-sequence');
    expect(initialPreset('library', 'custom')).toBe('custom');
    expect(initialPreset('profile', 'custom')).toBe('profile-date-sequence');
    expect(presetsFor('library')).not.toContain('profile-date-sequence');
    expect(presetsFor('profile')).not.toContain('by-media-type');
    expect(presetsFor('profile')).toHaveLength(6);
  });

  it.each([
    ['', 1],
    ['abc', 1],
    ['0', 1],
    ['-3', 1],
    ['2.5', 1],
    [' 12 ', 12],
  ])('start number %j counts %i', (text, n) => {
    expect(sequenceStartOf(text)).toBe(n);
  });
});

describe('the export request and its answer', () => {
  const typed = { who: ' Lena ', what: 'Party', where: '' };

  it('sends what each preset needs', () => {
    const ev = exportBody([3, 1], '/home/u/out', settings(), typed);
    expect(ev).toEqual({
      fileIds: [3, 1],
      destination: '/home/u/out',
      preset: 'event-sequence',
      convertToJpeg: false,
      exportYear: '2026',
      exportMonth: '08',
      exportDay: '14',
      eventSeparator: '-',
      eventSequenceStart: 1,
      eventWho: ' Lena ',
      eventWhat: 'Party',
      eventWhere: '',
    });
    const custom = exportBody([1], '/o', settings({ preset: 'custom', customTemplate: '{year}/{month}' }), typed);
    expect(custom).not.toHaveProperty('exportYear');
    expect(custom).toMatchObject({ customTemplate: '{year}/{month}{ext}', customDateSource: 'photo', eventWho: ' Lena ' });
    expect(exportBody([1], '/o', settings({ preset: 'custom', customDateSource: 'fixed' }), typed)).toHaveProperty('exportYear', '2026');
    const profile = exportBody([1], '/o', settings({ preset: 'profile-date-sequence' }), typed);
    expect(profile).toMatchObject({ profileDateOrder: 'ymd', profileName: 'Lena Marsh' });
    expect(profile).not.toHaveProperty('eventWho');
    expect(exportBody([1], '/o', settings({ preset: 'original-filenames' }), typed)).not.toHaveProperty('profileDateOrder');
  });

  it.each([
    ['3 exported, 2 skipped', { exported: 3, alreadyExported: 2, errors: [] }, { kind: 'info', key: 'export.completeWithSkippedBody', values: { count: 3, skipped: 2 } }],
    ['only skipped', { exported: 0, alreadyExported: 4 }, { kind: 'info', key: 'export.allSkippedBody', values: { count: 4 } }],
    ['errors win', { exported: 1, alreadyExported: 1, errors: ['x', 'y'] }, { kind: 'warning', key: 'export.completeWithErrorsBody', values: { exported: 1, errors: 2 } }],
    ['plain', { exported: 5 }, { kind: 'info', key: 'export.completeBody', values: { count: 5 } }],
    ['empty answer', null, { kind: 'info', key: 'export.completeBody', values: { count: 0 } }],
    ['hostile numbers', { exported: '7', alreadyExported: -3, errors: 'many' }, { kind: 'info', key: 'export.completeBody', values: { count: 0 } }],
    ['not finite', { exported: Infinity, alreadyExported: NaN }, { kind: 'info', key: 'export.completeBody', values: { count: 0 } }],
  ])('%s', (_name, answer, expected) => {
    expect(exportOutcome(answer)).toEqual(expected);
  });

  it.each([
    ['a good answer', { candidates: [{ tag: 'beach', fileCount: 3 }], who: ' Lena ', what: 'x', where: 'Oslo' }, { candidates: [{ tag: 'beach', fileCount: 3 }], who: 'Lena', what: 'x', where: 'Oslo' }],
    ['not an object', 'nope', { candidates: [], who: '', what: '', where: '' }],
    [
      'bad candidates are dropped; tags are cleaned',
      { candidates: [null, { tag: 5 }, { tag: '../up', fileCount: -1 }, { tag: '///' }, 'x'], who: 3 },
      { candidates: [{ tag: '.. up', fileCount: 0 }], who: '', what: '', where: '' },
    ],
  ])('suggestions: %s', (_name, answer, expected) => {
    expect(toLabelSuggestions(answer)).toEqual(expected);
  });
});

describe('what keeps the export from running', () => {
  const three = [photo(1), photo(2), photo(3)];
  const none = { customError: null, eventError: null, dateBad: false, nameError: null };
  it.each<[string, Partial<NamingSettings>, Partial<ReturnType<typeof exportProblems>>]>([
    ['a sound event export', {}, { ...none, blocked: false }],
    ['the event preset needs a label', { labels: { who: '', what: '', where: '' } }, { ...none, eventError: 'empty', blocked: true }],
    ['the event preset checks its fixed date', { fixedDate: { year: '20/6', month: '08', day: '14' } }, { ...none, dateBad: true, blocked: true }],
    ['a date preset does not use the fixed date', { preset: 'date-sequence', fixedDate: { year: '20/6', month: '08', day: '14' } }, { ...none, blocked: false }],
    ['a broken template is said before its labels', { preset: 'custom', customTemplate: '../{who}{ext}', labels: { who: 'a/b', what: '', where: '' } }, { ...none, customError: 'unsafeSegment', blocked: true }],
    ['a template that gives three files one name', { preset: 'custom', customTemplate: '{year}{ext}', total: 3 }, { ...none, nameError: { code: 'collision', name: '2026.HEIC' }, blocked: true }],
    ['a bad fixed date leaves the names unchecked', { preset: 'custom', customTemplate: '{year}{ext}', customDateSource: 'fixed', fixedDate: { year: '20/6', month: '08', day: '14' }, total: 3 }, { ...none, dateBad: true, blocked: true }],
  ])('%s', (_name, over, want) => {
    expect(exportProblems(three, settings(over))).toMatchObject(want);
  });

  it('two names that differ only in case are one name on most file systems', () => {
    const files = [photo(1, { filename: 'Beach.jpg', mimeType: 'image/jpeg' }), photo(2, { filename: 'BEACH.JPG', mimeType: 'image/jpeg' })];
    const s = settings({ preset: 'custom', customTemplate: '{originalFilename}' });
    expect(exportProblems(files, s)).toMatchObject({ nameError: { code: 'collision' }, blocked: true });
    expect(exportProblems([files[0]!, photo(2, { filename: 'Beach2.jpg', mimeType: 'image/jpeg' })], s)).toMatchObject({ nameError: null, blocked: false });
  });
});

describe('names checked with each file\'s own phone and Unicode form', () => {
  const PHONES = new Map([
    ['p1', 'Pixel 8'],
    ['p2', 'iPhone 15'],
    ['long', 'é'.repeat(125)],
  ]);
  const jpg = (id: number, filename: string, deviceId?: string) => photo(id, { filename, mimeType: 'image/jpeg', ...(deviceId ? { deviceId } : {}) });
  const custom = (customTemplate: string) => settings({ preset: 'custom', customTemplate });
  it.each<[string, ExportFile[], string, ReturnType<typeof exportProblems>['nameError']]>([
    ['one name on two phones', [jpg(1, 'IMG_0001.JPG', 'p1'), jpg(2, 'IMG_0001.JPG', 'p2')], '{device}/{originalFilename}', null],
    ['the box\'s own example on two phones', [jpg(1, 'IMG_0001.JPG', 'p1'), jpg(2, 'IMG_0001.JPG', 'p2')], '{device}/{year}-{month}/{originalFilename}', null],
    ['one name twice on one phone', [jpg(1, 'IMG_0001.JPG', 'p1'), jpg(2, 'img_0001.jpg', 'p1')], '{device}/{originalFilename}', { code: 'collision', name: 'Pixel 8/img_0001.jpg' }],
    ['phones not named in the list cannot be shown to collide', [jpg(1, 'IMG_0001.JPG'), jpg(2, 'IMG_0001.JPG', 'gone')], '{device}/{originalFilename}', null],
    ['without {device} the phone does not matter', [jpg(1, 'IMG_0001.JPG', 'p1'), jpg(2, 'IMG_0001.JPG', 'p2')], '{year}/{originalFilename}', { code: 'collision', name: '2026/IMG_0001.JPG' }],
    ['composed and decomposed é are one name', [jpg(1, 'caf\u00e9.jpg', 'p1'), jpg(2, 'cafe\u0301.jpg', 'p2')], '{originalFilename}', { code: 'collision', name: 'cafe\u0301.jpg' }],
    ['a phone name counted by its UTF-8 bytes (125 × 2 + 6 > 255)', [jpg(1, 'a.jpg', 'long')], '{device}-{year}{ext}', { code: 'tooLong' }],
    ['a phone name that fits', [jpg(1, 'a.jpg', 'p2')], '{device}-{year}{ext}', null],
  ])('%s', (_name, files, template, want) => {
    expect(exportProblems(files, custom(template), PHONES).nameError).toEqual(want);
  });
});

describe('{device} paths checked within each phone\'s folder, for known and unknown phones', () => {
  // Four photos of one day with distinct file names: only the phone can tell their names apart.
  const four = (...ids: (string | undefined)[]) => ids.map((deviceId, i) => photo(i + 1, deviceId === undefined ? {} : { deviceId }));
  const TWO_PHONES = new Map([
    ['p1', 'Pixel 8'],
    ['p2', 'iPhone 15'],
  ]);
  const ONE_PHONE = new Map([['p1', 'Pixel 8']]);
  const NO_PHONE = new Map<string, string>();
  // Each row: the files' phones, the phones the app knows, and the phone of the folder shown when names that differ
  // only by phone must collide (null when they need not). When a file of a phone not named is among them, the
  // refusal names no phone: the name shows "{device}", never a phone the file may not be of.
  const UNKNOWN = '{device}';
  const assignments: [string, ExportFile[], Map<string, string>, string | null][] = [
    ['four files of one known phone', four('p1', 'p1', 'p1', 'p1'), TWO_PHONES, 'Pixel 8'],
    ['two files on each of two known phones', four('p1', 'p2', 'p1', 'p2'), TWO_PHONES, 'Pixel 8'],
    ['one file on each of two known phones', four('p1', 'p2'), TWO_PHONES, null],
    ['two phones of the same name share a folder', four('p1', 'p3'), new Map([...TWO_PHONES, ['p3', 'PIXEL 8']]), 'PIXEL 8'],
    ['two unknown files, two phones known', four(undefined, undefined), TWO_PHONES, null],
    ['three unknown files, two phones known', four(undefined, undefined, undefined), TWO_PHONES, UNKNOWN],
    ['a known file and an unknown one, two phones known', four('p1', undefined), TWO_PHONES, null],
    ['a known file and two unknown ones, two phones known', four('p1', undefined, undefined), TWO_PHONES, UNKNOWN],
    ['two unknown files, one phone known', four(undefined, undefined), ONE_PHONE, UNKNOWN],
    ['a known file and an unknown one, one phone known', four('p1', undefined), ONE_PHONE, UNKNOWN],
    ['two unknown files, no phone known', four(undefined, undefined), NO_PHONE, UNKNOWN],
    ['one unknown file alone', four(undefined), NO_PHONE, null],
    ['two files of one phone the list does not name', four('gone', 'gone'), TWO_PHONES, UNKNOWN],
    ['files of two phones the list does not name', four('gone', 'away'), NO_PHONE, null],
    ['the one phone the files name and an unknown file', four('gone', undefined), NO_PHONE, UNKNOWN],
    ['an unnamed phone, a known one and two unknown files', four('gone', 'p1', undefined, undefined), ONE_PHONE, UNKNOWN],
  ];
  const byPhoneOnly = ['{device}/{year}', '{device}-{year}{month}', '{year}/{device}'];
  const cases = assignments.flatMap(([who, files, phones, collides]) => [
    ...byPhoneOnly.map((template) => [`${template}: ${who}`, files, phones, template, collides === null ? null : collides === UNKNOWN ? 'collisionUnknownDevice' : 'collision'] as const),
    // A token that differs between files never collides; a template without {device} collides whatever the phones.
    [`{device}/{sequence}: ${who}`, files, phones, '{device}/{sequence}', null] as const,
    [`{year}/{month}: ${who}`, files, phones, '{year}/{month}', files.length > 1 ? 'collision' : null] as const,
  ]);
  it.each(cases)('%s', (_name, files, phones, template, want) => {
    const got = exportProblems(files, settings({ preset: 'custom', customTemplate: template, total: files.length }), phones);
    expect(got.nameError?.code ?? null).toBe(want);
    expect(got.blocked).toBe(want !== null);
  });

  it.each(assignments.filter(([, , , collides]) => collides !== null))('the refusal names the folder the files would share: %s', (_name, files, phones, phone) => {
    const got = exportProblems(files, settings({ preset: 'custom', customTemplate: '{device}/{year}', total: files.length }), phones);
    expect(got.nameError).toEqual({ code: phone === UNKNOWN ? 'collisionUnknownDevice' : 'collision', name: `${phone}/2026.HEIC` });
  });

  // 125 two-byte characters and "-2026.HEIC" make 260 bytes.
  const LONG = 'é'.repeat(125);
  it.each<[string, ExportFile[], Map<string, string>, 'tooLong' | null]>([
    ['a known phone with the long name', [photo(1, { deviceId: 'long' })], new Map([['long', LONG], ['p1', 'Pixel 8']]), 'tooLong'],
    ['a known phone with a short name, though a long one is known', [photo(1, { deviceId: 'p1' })], new Map([['long', LONG], ['p1', 'Pixel 8']]), null],
    ['an unknown phone is measured with the longest name known', [photo(1)], new Map([['p1', 'Pixel 8'], ['long', LONG]]), 'tooLong'],
    ['a phone the list does not name, likewise', [photo(1, { deviceId: 'gone' })], new Map([['long', LONG]]), 'tooLong'],
    ['an unknown phone with only short names known', [photo(1)], new Map([['p1', 'Pixel 8']]), null],
  ])('the 255-byte limit with the phone\'s name: %s', (_name, files, phones, want) => {
    expect(exportProblems(files, settings({ preset: 'custom', customTemplate: '{device}-{year}{ext}', total: files.length }), phones).nameError?.code ?? null).toBe(want);
  });
});
