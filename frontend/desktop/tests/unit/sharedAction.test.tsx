import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../src/i18n';
import {
  folderWork,
  phoneWork,
  runShared,
  saidText,
  setAppWideTeller,
  sharedRunsSettled,
  SHARED_WORK,
  useSharedAction,
  type SharedWork,
  type Told,
} from '../../src/api/sharedAction';
import { deferred, restoreTestEnv, settle } from './helpers';

const WORK: SharedWork = SHARED_WORK.rebuildThumbnails;
const done = (n: number) => ({ text: `done ${n}` });

/** One view of the key that shows its results: shows its state, keeps what it was told. */
function View({ name, told, work = WORK }: { name: string; told: Told[]; work?: SharedWork }) {
  const job = useSharedAction(work, '[test] job failed:', { onTold: (t) => told.push(t) });
  return <p data-testid={name}>{`${job.busy ? 'busy' : 'idle'}|${job.error ?? ''}`}</p>;
}

/** A view that only reads the busy state (as a page that offers the same job without its result). */
function BusyOnly({ name }: { name: string }) {
  const job = useSharedAction(WORK, '[test] job failed:');
  return <p data-testid={name}>{job.busy ? 'busy' : 'idle'}</p>;
}

const shown = (name: string) => screen.getByTestId(name).textContent;
const said = (told: Told[]) => told.map((t) => [saidText(t.said), saidText(t.job), t.failed]);

let appWide: Told[];
beforeEach(() => {
  appWide = [];
  setAppWideTeller((t) => appWide.push(t));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(async () => {
  await i18n.changeLanguage('en');
  restoreTestEnv();
});

describe('work that outlives its view', () => {
  it('a run started in one view is busy in every view of its key, and a second start is refused', async () => {
    const work = deferred<number>();
    const toldA: Told[] = [];
    const toldB: Told[] = [];
    render(
      <>
        <View name="a" told={toldA} />
        <View name="b" told={toldB} />
      </>,
    );
    let first!: Promise<boolean>;
    act(() => {
      first = runShared(WORK, '[test]', () => work.promise, { tell: done });
    });
    expect([shown('a'), shown('b')]).toEqual(['busy|', 'busy|']);
    const second = vi.fn(async () => 0);
    await expect(runShared(WORK, '[test]', second)).resolves.toBe(false);
    expect(second).not.toHaveBeenCalled();

    await act(async () => work.resolve(3));
    await expect(first).resolves.toBe(true);
    // Told once, to the newest view; nothing said app-wide while a view shows it.
    expect([toldA, said(toldB)]).toEqual([[], [['done 3', 'Rebuilding all thumbnails', false]]]);
    expect(appWide).toEqual([]);
    expect(shown('b')).toBe('idle|');
  });

  it.each([
    { outcome: 'success', end: (w: ReturnType<typeof deferred<number>>) => w.resolve(2), text: 'done 2', error: '' },
    {
      outcome: 'failure',
      end: (w: ReturnType<typeof deferred<number>>) => w.reject(new Error('disk full')),
      text: 'Rebuilding all thumbnails failed: disk full',
      error: 'Rebuilding all thumbnails failed: disk full',
    },
  ])('a $outcome while only views that do not show results are mounted is said app-wide, titled with its job, and given to the next view that shows it', async ({ end, text, error }) => {
    const work = deferred<number>();
    const toldView: Told[] = [];
    const first = render(<View name="a" told={toldView} />);
    let run!: Promise<boolean>;
    act(() => {
      run = runShared(WORK, '[test]', () => work.promise, { tell: done });
    });
    // The user leaves for a page that offers the same job but shows no result of it.
    first.unmount();
    const elsewhere = render(<BusyOnly name="other" />);
    expect(shown('other')).toBe('busy');
    await act(async () => end(work));
    await run;
    expect(said(appWide)).toEqual([[text, 'Rebuilding all thumbnails', error !== '']]);
    expect(shown('other')).toBe('idle');

    elsewhere.unmount();
    const again = render(<View name="a" told={toldView} />);
    await settle();
    expect(said(toldView)).toEqual([[text, 'Rebuilding all thumbnails', error !== '']]);
    expect(shown('a')).toBe(`idle|${error}`);
    // Seen where the user acted: a later view starts clean.
    again.unmount();
    render(<View name="a" told={toldView} />);
    await settle();
    expect(toldView).toHaveLength(1);
    expect(shown('a')).toBe('idle|');
  });

  it('a failure is kept as its job and reason: a language switch changes the line shown and the text told', async () => {
    const told: Told[] = [];
    render(<View name="a" told={told} />);
    await act(async () => {
      await runShared(WORK, '[test]', async () => {
        throw new Error('API error 503: ');
      });
    });
    expect(shown('a')).toBe('idle|Rebuilding all thumbnails failed: HTTP 503');
    await act(async () => {
      await i18n.changeLanguage('zh-CN');
    });
    expect(shown('a')).toBe('idle|“重建缩略图”失败：服务器返回 HTTP 503');
    expect(saidText(told[0]!.said)).toBe('“重建缩略图”失败：服务器返回 HTTP 503');
    expect(saidText(told[0]!.job)).toBe('重建缩略图');
  });

  it('work on two records runs side by side: each row has its own busy state and failure, and one row never silences the other', async () => {
    const a = folderWork(1, 'Camera');
    const b = folderWork(2, 'Screenshots');
    const toldA: Told[] = [];
    const toldB: Told[] = [];
    render(
      <>
        <View name="a" told={toldA} work={a} />
        <View name="b" told={toldB} work={b} />
      </>,
    );
    const removal = deferred<void>();
    act(() => void runShared(a, '[test]', () => removal.promise, { job: a.jobs.remove }));
    expect([shown('a'), shown('b')]).toEqual(['busy|', 'idle|']);
    await act(async () => {
      await expect(
        runShared(b, '[test]', async () => {
          throw new Error('busy disk');
        }, { job: b.jobs.pause }),
      ).resolves.toBe(false);
    });
    expect([shown('a'), shown('b')]).toEqual(['busy|', 'idle|Pausing Screenshots failed: busy disk']);
    await act(async () => removal.resolve());
    expect([shown('a'), shown('b')]).toEqual(['idle|', 'idle|Pausing Screenshots failed: busy disk']);
    expect(said(toldB)).toEqual([['Pausing Screenshots failed: busy disk', 'Pausing Screenshots', true]]);
  });

  it('a record’s failure names the record in the box’s title and its text', async () => {
    const phone = phoneWork('p1', 'Pixel 8');
    await runShared(phone, '[test]', async () => {
      throw new Error('API error 500: {"error":"database is locked"}');
    }, { job: phone.jobs.forget });
    expect(said(appWide)).toEqual([['Forgetting Pixel 8 failed: database is locked', 'Forgetting Pixel 8', true]]);
  });

  it('every entry of the table names its job in the catalogue, and an entry without its words does not compile', () => {
    // @ts-expect-error: work that outlives its view names its job
    const bare: SharedWork = { id: 'library:thumbnails' };
    expect(bare.job).toBeUndefined();
    for (const work of Object.values(SHARED_WORK)) expect(i18n.exists(work.job.key), work.id).toBe(true);
  });

  it('apply runs with no view shown; ok runs only while the starting view is', async () => {
    function Starter({ onStart }: { onStart: (run: ReturnType<typeof useSharedAction>['run']) => void }) {
      const job = useSharedAction(WORK, '[test]');
      onStart(job.run);
      return null;
    }
    let run!: ReturnType<typeof useSharedAction>['run'];
    const view = render(<Starter onStart={(r) => (run = r)} />);
    const work = deferred<string>();
    const apply = vi.fn();
    const ok = vi.fn();
    let finished!: Promise<boolean>;
    act(() => {
      finished = run(() => work.promise, { apply, ok });
    });
    view.unmount();
    await act(async () => work.resolve('saved'));
    await expect(finished).resolves.toBe(true);
    expect(apply).toHaveBeenCalledWith('saved');
    expect(ok).not.toHaveBeenCalled();
  });

  it('results told before the app-wide teller is installed are said when it is', async () => {
    setAppWideTeller(() => {})();
    await runShared(WORK, '[test]', async () => 1, { tell: () => ({ text: 'early' }) });
    const later: Told[] = [];
    setAppWideTeller((t) => later.push(t));
    expect(said(later)).toEqual([['early', 'Rebuilding all thumbnails', false]]);
  });

  it('a read waits for the runs of its prefix, not for others, and learns whether any was out', async () => {
    await expect(sharedRunsSettled('people:profile:')).resolves.toBe(false);
    const rename = deferred<void>();
    const other = deferred<void>();
    void runShared({ id: 'people:profile:1:rename', job: { key: 'common:work.person.rename', values: { name: 'Ann' } } }, '[test]', () => rename.promise);
    void runShared(SHARED_WORK.cityNames, '[test]', () => other.promise);
    const read = vi.fn();
    void sharedRunsSettled('people:profile:').then(read);
    await settle();
    expect(read).not.toHaveBeenCalled();
    await act(async () => rename.resolve());
    await settle();
    expect(read).toHaveBeenCalledWith(true);
    other.resolve();
  });
});
