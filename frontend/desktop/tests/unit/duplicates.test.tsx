import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { initApiToken, resetApiClientForTests } from '../../src/api/client';
import { afterMergeAll, mergeAllPlan, mergeTrashFailures, toDuplicateScan, trashFailures, type DuplicateGroup } from '../../src/features/duplicates/duplicates';
import { FindDuplicatesReview } from '../../src/features/duplicates/FindDuplicatesReview';
import { correctScreenshots, removeFiles, RemovalMount, ScreenshotCorrectionMount, TrashFailureNotice, useTrashFailures } from '../../src/features/duplicates/removal';
import { StrictMode } from 'react';
import { resetSharedActionsForTests } from '../../src/api/sharedAction';
import i18n from '../../src/i18n';
import { deferred, frameNotices, installShell, json, mountNoticeFrame, removeShell, settle as settleRounds, stubFetch, type RecordedFetch, inLanguage } from './helpers';

const settle = () => settleRounds(30);
const pathOf = (c: RecordedFetch) => new URL(c.url).pathname;
const bodyOf = (c: RecordedFetch) => JSON.parse(String(c.body)) as Record<string, unknown>;
const t = i18n.getFixedT('en', 'library') as (key: string, values?: Record<string, unknown>) => string;

function group(matchType: 'exact' | 'near', ids: number[], keeperId = ids[0]!, size = 1000): DuplicateGroup {
  return {
    matchType,
    fileIds: ids,
    keeperId,
    candidates: ids.map((id) => ({ id, filename: `IMG_${id}.jpg`, path: `/lib/IMG_${id}.jpg`, width: 4000, height: id % 2 ? null : 3000, sizeBytes: size, takenAt: 1_700_000_000 })),
  };
}

let confirmAnswer: boolean | Error = true;

// The host's dialog module loads on first use; load it before the clicks that need it.
beforeAll(async () => {
  await import('../../src/shell/hostDialog');
});
let shell: ReturnType<typeof installShell>;

beforeEach(async () => {
  resetApiClientForTests();
  confirmAnswer = true;
  useTrashFailures.getState().clear();
  shell = installShell({
    get_api_token: () => 'tok',
    'host:dialog:message': (args) => {
      if (args.buttons !== 'okCancel') return null;
      if (confirmAnswer instanceof Error) throw confirmAnswer;
      return confirmAnswer;
    },
  });
  await initApiToken();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  resetSharedActionsForTests();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeShell();
});

const boxes = () => shell.invoke.mock.calls.filter((c) => c[0] === 'host:dialog:message').map((c) => c[1] as Record<string, unknown>);

describe('duplicate answers', () => {
  it('keeps only well-formed groups', () => {
    const good = group('exact', [1, 2]);
    const scan = toDuplicateScan({
      scannedCount: 12.7,
      groups: [
        good,
        { ...good },
        null,
        { matchType: 'similar', fileIds: [3, 4], keeperId: 3 },
        { matchType: 'near', fileIds: [5], keeperId: 5 },
        { matchType: 'near', fileIds: [5, 6], keeperId: 7 },
        { matchType: 'near', fileIds: [5, 6, 6, '7', -1], keeperId: 6, candidates: [{ id: 5, sizeBytes: -9 }, { id: 99 }, 'x'] },
      ],
    });
    expect(scan.scannedCount).toBe(12);
    expect(scan.groups.map((g) => [g.matchType, g.fileIds, g.keeperId])).toEqual([
      ['exact', [1, 2], 1],
      ['near', [5, 6], 6],
    ]);
    expect(scan.groups[1]!.candidates).toEqual([{ id: 5, filename: '', path: '', width: null, height: null, sizeBytes: 0, takenAt: null }]);
    expect(toDuplicateScan('<html>')).toEqual({ groups: [], scannedCount: 0 });
    expect(trashFailures({ diskTrashFailures: ['/a', 3, null] })).toEqual(['/a']);
    expect(trashFailures({})).toEqual([]);
  });

  it('merge all of groups of 2, 2 and 3 files moves 4 extras; near groups are not touched', () => {
    const groups = [group('exact', [1, 2]), group('exact', [3, 4], 4), group('exact', [5, 6, 7], 6), group('near', [8, 9])];
    expect(mergeAllPlan(groups)).toEqual({ groupCount: 3, files: 4, size: 4000, ids: [2, 3, 5, 7] });
  });

  it('a failure naming a path of the second group leaves only that group, marked', () => {
    const groups = [group('exact', [1, 2]), group('exact', [3, 4]), group('near', [8, 9])];
    expect(afterMergeAll(groups, ['/lib/IMG_4.jpg'])).toEqual({ groups: [groups[1], groups[2]], failedKeys: ['3,4'] });
    // A failure on the keeper's own path does not hold the group.
    expect(afterMergeAll(groups, ['/lib/IMG_1.jpg']).groups).toEqual([groups[2]]);
    expect(afterMergeAll(groups, []).failedKeys).toEqual([]);
  });

  it('the trash failure list holds 500 distinct entries at most', () => {
    let list: string[] = [];
    list = mergeTrashFailures(list, Array.from({ length: 300 }, (_, i) => `/f/${i}`));
    list = mergeTrashFailures(list, Array.from({ length: 300 }, (_, i) => `/f/${i + 150}`));
    expect(list).toHaveLength(450);
    list = mergeTrashFailures(list, Array.from({ length: 150 }, (_, i) => `/g/${i}`));
    expect(list).toHaveLength(500);
    expect(list[0]).toBe('/f/0');
    expect(list.at(-1)).toBe('/g/49');
  });
});

function duplicateServer(groups: unknown[], trash: (req: RecordedFetch) => Response | Promise<Response> = () => json({ diskTrashFailures: [] })) {
  const stub = stubFetch((req) => {
    if (pathOf(req) === '/api/library/find-duplicates') return json({ groups, scannedCount: 40 });
    if (pathOf(req) === '/api/library/trash-duplicates') return trash(req);
    return new Response('{}', { status: 404 });
  });
  // The thumbnails' own requests are left out.
  return { calls: { get length() { return sent().length; }, at: (i: number) => sent()[i] } };
  function sent() {
    return stub.calls.filter((c) => pathOf(c).startsWith('/api/library/'));
  }
}

describe('find duplicates review', () => {
  it('only similar groups open the Similar tab; "this computer" sends deviceId "null"', async () => {
    const { calls } = duplicateServer([group('near', [1, 2])]);
    render(<FindDuplicatesReview deviceId="null" deviceName="This computer" onClose={() => {}} />);
    expect(screen.getByText('Scanning for duplicates…')).toBeTruthy();
    await settle();
    expect(bodyOf(calls.at(0)!)).toEqual({ deviceId: 'null' });
    expect(screen.getByText('Scanned 40 photos from This computer')).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Similar (1)' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByText('2 versions found')).toBeTruthy();
  });

  it('one exact group offers no Merge All; Merge sends the extras without asking', async () => {
    const { calls } = duplicateServer([group('exact', [1, 2, 3], 2)]);
    render(<FindDuplicatesReview onClose={() => {}} />);
    await settle();
    expect(bodyOf(calls.at(0)!)).toEqual({});
    expect(screen.getByText('Scanned 40 photos across all devices')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Merge All/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Merge' }));
    await settle();
    expect(bodyOf(calls.at(1)!)).toEqual({ fileIds: [1, 3] });
    expect(boxes()).toEqual([]);
    expect(screen.getByText('No exact duplicates found.')).toBeTruthy();
  });

  it('Delete Others sends every id but the chosen keeper, after the confirmation', async () => {
    const { calls } = duplicateServer([group('near', [1, 2, 3])]);
    render(<FindDuplicatesReview onClose={() => {}} />);
    await settle();
    const radios = screen.getAllByRole('radio') as HTMLInputElement[];
    expect(radios.map((r) => r.checked)).toEqual([true, false, false]);
    fireEvent.click(radios[1]!);
    fireEvent.click(screen.getByRole('button', { name: 'Delete Others' }));
    await settle();
    expect(boxes()[0]).toMatchObject({
      title: 'Delete the other versions?',
      message: 'This moves 2 extra files to the system Trash. You can restore them from Trash if you change your mind.',
      okLabel: 'Delete',
    });
    expect(bodyOf(calls.at(1)!)).toEqual({ fileIds: [1, 3] });
  });

  it('opening the compare view from a similar picture keeps the chosen keeper', async () => {
    const { calls } = duplicateServer([group('near', [1, 2, 3])]);
    render(<FindDuplicatesReview onClose={() => {}} />);
    await settle();
    fireEvent.click(screen.getAllByTestId('thumbnail-chip')[2]!);
    await settle();
    expect(screen.getByTestId('compare-backdrop')).toBeTruthy();
    expect((screen.getAllByRole('radio') as HTMLInputElement[]).map((r) => r.checked)).toEqual([true, false, false]);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Delete Others' }));
    await settle();
    expect(bodyOf(calls.at(1)!)).toEqual({ fileIds: [2, 3] });
    expect(screen.getByText('No similar photos found.')).toBeTruthy();
  });

  it('the file name line chooses the keeper', async () => {
    duplicateServer([group('near', [1, 2])]);
    render(<FindDuplicatesReview onClose={() => {}} />);
    await settle();
    fireEvent.click(screen.getByText('IMG_2.jpg'));
    expect((screen.getAllByRole('radio') as HTMLInputElement[]).map((r) => r.checked)).toEqual([false, true]);
  });

  it('two groups merging at once: the first to finish leaves the other busy, so its files are not sent twice', async () => {
    const answers = new Map<string, (r: Response) => void>();
    const { calls } = duplicateServer([group('exact', [1, 2]), group('exact', [3, 4])], (req) => new Promise<Response>((r) => answers.set(String(bodyOf(req).fileIds), r)));
    render(<FindDuplicatesReview onClose={() => {}} />);
    await settle();
    const [a, b] = screen.getAllByRole('button', { name: 'Merge' });
    fireEvent.click(a!);
    fireEvent.click(b!);
    await settle();
    expect(screen.getAllByRole('button', { name: 'Removing…' })).toHaveLength(2);
    await act(async () => answers.get('4')!(json({ diskTrashFailures: [] })));
    await settle();
    const left = screen.getByTestId('duplicate-group');
    const stillBusy = within(left).getByRole('button', { name: 'Removing…' }) as HTMLButtonElement;
    expect(stillBusy.disabled).toBe(true);
    fireEvent.click(stillBusy);
    await settle();
    expect(calls.length).toBe(3);
    await act(async () => answers.get('2')!(json({ diskTrashFailures: [] })));
    await settle();
    expect(screen.getByText('No exact duplicates found.')).toBeTruthy();
  });

  it('a refused or unavailable confirmation sends nothing', async () => {
    const { calls } = duplicateServer([group('near', [1, 2])]);
    render(<FindDuplicatesReview onClose={() => {}} />);
    await settle();
    confirmAnswer = false;
    fireEvent.click(screen.getByRole('button', { name: 'Delete Others' }));
    await settle();
    confirmAnswer = new Error('no dialog');
    fireEvent.click(screen.getByRole('button', { name: 'Delete Others' }));
    await settle();
    expect(calls).toHaveLength(1);
    expect(boxes().at(-1)).toMatchObject({ message: 'Could not show the confirmation dialog. Please try again.\n\nno dialog', kind: 'error' });
  });

  it('Keep all drops the group without a request; a new scan finds it again', async () => {
    const { calls } = duplicateServer([group('near', [1, 2])]);
    const { rerender } = render(<FindDuplicatesReview deviceId="d-1" onClose={() => {}} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Keep all' }));
    expect(screen.getByText('No similar photos found.')).toBeTruthy();
    expect(calls).toHaveLength(1);
    rerender(<FindDuplicatesReview deviceId="d-2" onClose={() => {}} />);
    await settle();
    expect(calls).toHaveLength(2);
    expect(screen.getByText('2 versions found')).toBeTruthy();
  });

  it('Merge All asks with the counts, and a partial failure keeps the failed group marked and locked', async () => {
    const { calls } = duplicateServer([group('exact', [1, 2]), group('exact', [3, 4]), group('exact', [5, 6, 7])], () => json({ diskTrashFailures: ['/lib/IMG_4.jpg'] }));
    render(<FindDuplicatesReview onClose={() => {}} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Merge All Exact Duplicates (3 groups)' }));
    await settle();
    expect(boxes()[0]).toMatchObject({ title: 'Merge all exact duplicates?', okLabel: 'Merge All' });
    expect(String(boxes()[0]!.message)).toContain('4 extra files');
    expect(bodyOf(calls.at(1)!)).toEqual({ fileIds: [2, 4, 6, 7] });
    const groups = screen.getAllByTestId('duplicate-group');
    expect(groups).toHaveLength(1);
    expect(within(groups[0]!).getByText(/could not be moved to Trash/)).toBeTruthy();
    expect((within(groups[0]!).getByRole('button', { name: 'Merge' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ['Merge', 'Merge'],
    ['Merge All', 'Merge All Exact Duplicates (2 groups)'],
  ])('a refused %s keeps the groups and says what failed and why in the dialog, in the window language', async (_name, button) => {
    duplicateServer([group('exact', [1, 2]), group('exact', [3, 4])], () => new Response('{"error":"disk is busy"}', { status: 503 }));
    render(<FindDuplicatesReview onClose={() => {}} />);
    await settle();
    fireEvent.click(screen.getAllByRole('button', { name: button })[0]!);
    await settle();
    expect(screen.getAllByTestId('duplicate-group')).toHaveLength(2);
    expect(screen.getByRole('alert').textContent).toBe('Moving the duplicates to the Trash failed: disk is busy');
    await inLanguage('zh-CN', async () => {
      expect(screen.getByRole('alert').textContent).toBe('“将重复项移到回收站”失败：disk is busy');
    });
  });

  it('a failed scan shows the error and no tabs; a late answer after closing is ignored', async () => {
    stubFetch(() => new Response('boom', { status: 500 }));
    render(<FindDuplicatesReview onClose={() => {}} />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not scan for duplicates — please try again.');
    expect(screen.queryByRole('tab')).toBeNull();
    expect(console.error).toHaveBeenCalledWith('[FindDuplicatesReview] find-duplicates failed:', expect.anything());
    cleanup();

    let answer!: (r: Response) => void;
    stubFetch(() => new Promise<Response>((r) => (answer = r)));
    const { unmount } = render(<FindDuplicatesReview onClose={() => {}} />);
    await settle();
    unmount();
    await act(async () => answer(json({ groups: [group('near', [1, 2])], scannedCount: 2 })));
    await settle();
    expect(screen.queryByText('2 versions found')).toBeNull();
  });
});

describe('removal and screenshot correction', () => {
  it.each([
    ['one file', [7], 'Remove from All Media?', /This moves the file to the system Trash/],
    ['several files', [7, 8, 9], 'Remove 3 items from All Media?', /These move to the system Trash/],
  ])('asks for %s and sends the ids', async (_name, ids, title, body) => {
    const { calls } = stubFetch(() => json({}));
    expect(await removeFiles(ids, t)).toEqual(ids);
    expect(boxes()[0]).toMatchObject({ title, okLabel: 'Remove', kind: 'warning' });
    expect(String(boxes()[0]!.message)).toMatch(body);
    expect(pathOf(calls.at(0)!)).toBe('/api/library/delete');
    expect(bodyOf(calls.at(0)!)).toEqual({ fileIds: ids });
  });

  it('stops when refused, when the box cannot be shown, and removes nothing when the request fails', async () => {
    const { calls } = stubFetch(() => new Response('no', { status: 500 }));
    confirmAnswer = false;
    expect(await removeFiles([1], t)).toEqual([]);
    confirmAnswer = new Error('gone');
    expect(await removeFiles([1], t)).toEqual([]);
    expect(boxes().at(-1)).toMatchObject({ message: 'Could not show the confirmation dialog. Please try again.\n\ngone' });
    expect(calls).toHaveLength(0);
    confirmAnswer = true;
    expect(await removeFiles([1], t)).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('[LibraryPage] delete failed:', expect.anything());
  });

  it.each([
    ['the server refuses', () => new Response('{"error":"library is read-only"}', { status: 409 }), 'Moving the files to the Trash failed: library is read-only'],
    ['the answer is empty', () => new Response('', { status: 500 }), 'Moving the files to the Trash failed: HTTP 500'],
  ])('a removal that %s is said in the frame\'s notices titled with the job, with the reason: no box takes the keyboard', async (_name, answer, shown) => {
    mountNoticeFrame();
    stubFetch(answer);
    expect(await removeFiles([1, 2], t)).toEqual([]);
    await settle();
    expect(frameNotices()).toEqual([{ title: 'Moving the files to the Trash', text: shown, failed: true }]);
    // The user's own question, and nothing after it.
    expect(boxes().map((b) => b.kind)).toEqual(['warning']);
  });

  it.each([
    { what: 'a removal', run: (ids: number[]) => removeFiles(ids, t) },
    { what: 'a screenshot correction', run: (ids: number[]) => correctScreenshots(ids, true) },
  ])('$what that later succeeds for the same files retires its failure; one of other files stays', async ({ run }) => {
    mountNoticeFrame();
    stubFetch(() => new Response('{"error":"busy"}', { status: 503 }));
    await run([1, 2]);
    await run([3]);
    await settle();
    expect(frameNotices()).toHaveLength(2);
    stubFetch(() => json({}));
    await run([2, 1]);
    await settle();
    expect(frameNotices().map((n) => n.text)).toEqual([expect.stringMatching(/failed: busy$/)]);
    expect(frameNotices()).toHaveLength(1);
  });

  it.each([
    {
      what: 'a removal',
      mount: (onDone: () => void) => <RemovalMount ids={[1, 2]} onDone={onDone} />,
      job: 'Moving the files to the Trash',
    },
    {
      what: 'a screenshot correction',
      mount: (onDone: () => void) => <ScreenshotCorrectionMount ids={[4]} isScreenshot onDone={onDone} />,
      job: 'Correcting the screenshot marking',
    },
  ])('$what that fails after the page closed is told in the frame\'s notices, titled with the job: no box takes the keyboard', async ({ mount, job }) => {
    mountNoticeFrame();
    const answer = deferred<Response>();
    stubFetch(() => answer.promise);
    const onDone = vi.fn();
    const view = render(mount(onDone));
    await settle();
    const asked = boxes().length;
    view.unmount();
    await act(async () => answer.resolve(new Response('{"error":"library is read-only"}', { status: 409 })));
    await settle();
    expect(frameNotices()).toEqual([{ title: job, text: `${job} failed: library is read-only`, failed: true }]);
    expect(boxes()).toHaveLength(asked);
  });

  it('trash failures join the notice, which counts them and is dismissed', async () => {
    stubFetch(() => json({ diskTrashFailures: ['/a.jpg', '/b.jpg'] }));
    render(<TrashFailureNotice />);
    expect(screen.queryByRole('alert')).toBeNull();
    await act(async () => {
      await removeFiles([1, 2], t);
      await removeFiles([2, 3], t);
    });
    expect(screen.getByRole('alert').textContent).toContain('Removed from the library, but 2 files could not be moved to the Trash.');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
    act(() => useTrashFailures.getState().add(['/one']));
    expect(screen.getByRole('alert').textContent).toContain('1 file could not be moved');
  });

  it('the removal slot runs once per ids list, also under strict effects, and reports the removed ids', async () => {
    const { calls } = stubFetch(() => json({}));
    const onDone = vi.fn();
    const first = [1];
    const { rerender } = render(
      <StrictMode>
        <RemovalMount ids={first} onDone={onDone} />
      </StrictMode>,
    );
    await settle();
    rerender(
      <StrictMode>
        <RemovalMount ids={first} onDone={onDone} />
      </StrictMode>,
    );
    rerender(
      <StrictMode>
        <RemovalMount ids={[2, 3]} onDone={onDone} />
      </StrictMode>,
    );
    await settle();
    expect(calls.map(bodyOf)).toEqual([{ fileIds: [1] }, { fileIds: [2, 3] }]);
    expect(onDone.mock.calls).toEqual([[{ removedIds: [1] }], [{ removedIds: [2, 3] }]]);
  });

  it('screenshot correction sends the polarity; an error status or a lost request is logged and shown in the frame\'s notices, not taken as done', async () => {
    mountNoticeFrame();
    const { calls } = stubFetch(() => new Response(null, { status: 204 }));
    expect(await correctScreenshots([4, 5], true)).toBe(true);
    expect(await correctScreenshots([6], false)).toBe(true);
    expect(calls.map(bodyOf)).toEqual([
      { fileIds: [4, 5], polarity: 'positive' },
      { fileIds: [6], polarity: 'negative' },
    ]);
    expect(boxes()).toHaveLength(0);
    const job = 'Correcting the screenshot marking';
    for (const [answer, reason] of [
      [() => new Response('', { status: 500 }), 'HTTP 500'],
      [() => Promise.reject(new TypeError('Failed to fetch')), 'The server could not be reached'],
    ] as const) {
      stubFetch(answer);
      expect(await correctScreenshots([1], true)).toBe(false);
      await settle();
      expect(frameNotices().at(-1)).toEqual({ title: job, text: `${job} failed: ${reason}`, failed: true });
    }
    expect(boxes()).toHaveLength(0);
    expect(console.error).toHaveBeenCalledWith('[LibraryPage] screenshot classification correction failed:', expect.objectContaining({ status: 500 }));
  });
});
