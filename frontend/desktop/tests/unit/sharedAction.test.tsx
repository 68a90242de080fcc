import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { runShared, setAppWideTeller, sharedRunsSettled, SHARED_WORK, useSharedAction, type SharedKey, type Told } from '../../src/api/sharedAction';
import { deferred, restoreTestEnv, settle } from './helpers';

const KEY: SharedKey = SHARED_WORK.rebuildThumbnails;

/** One view of the key: shows its state, keeps what it was told. */
function View({ name, told }: { name: string; told: Told[] }) {
  const job = useSharedAction(KEY, '[test] job failed:', { describe: (reason) => `Could not: ${reason}`, onTold: (t) => told.push(t) });
  return <p data-testid={name}>{`${job.busy ? 'busy' : 'idle'}|${job.error ?? ''}`}</p>;
}

const shown = (name: string) => screen.getByTestId(name).textContent;

let appWide: Told[];
beforeEach(() => {
  appWide = [];
  setAppWideTeller((t) => appWide.push(t));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(restoreTestEnv);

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
      first = runShared(KEY, '[test]', () => work.promise, { tell: (n) => ({ text: `done ${n}` }) });
    });
    expect([shown('a'), shown('b')]).toEqual(['busy|', 'busy|']);
    const second = vi.fn(async () => 0);
    await expect(runShared(KEY, '[test]', second)).resolves.toBe(false);
    expect(second).not.toHaveBeenCalled();

    await act(async () => work.resolve(3));
    await expect(first).resolves.toBe(true);
    // Told once, to the newest view; nothing said app-wide while a view shows it.
    expect([toldA, toldB]).toEqual([[], [{ said: { text: 'done 3' }, failed: false, value: 3 }]]);
    expect(appWide).toEqual([]);
    expect(shown('b')).toBe('idle|');
  });

  it.each([
    { outcome: 'success', end: (w: ReturnType<typeof deferred<number>>) => w.resolve(2), told: { said: { text: 'done 2' }, failed: false, value: 2 }, error: '' },
    { outcome: 'failure', end: (w: ReturnType<typeof deferred<number>>) => w.reject(new Error('disk full')), told: { said: { text: 'Could not: disk full' }, failed: true }, error: 'Could not: disk full' },
  ])('a $outcome with no view shown is said app-wide once and given to the next view', async ({ end, told, error }) => {
    const work = deferred<number>();
    const toldView: Told[] = [];
    const first = render(<View name="a" told={toldView} />);
    let run!: Promise<boolean>;
    act(() => {
      run = runShared(KEY, '[test]', () => work.promise, { tell: (n) => ({ text: `done ${n}` }) }, (r) => `Could not: ${r}`);
    });
    first.unmount();
    await act(async () => end(work));
    await run;
    expect(appWide).toEqual([told]);

    const again = render(<View name="a" told={toldView} />);
    await settle();
    expect(toldView).toEqual([told]);
    expect(shown('a')).toBe(`idle|${error}`);
    // Seen where the user acted: a later view starts clean.
    again.unmount();
    render(<View name="a" told={toldView} />);
    await settle();
    expect(toldView).toHaveLength(1);
    expect(shown('a')).toBe('idle|');
  });

  it('apply runs with no view shown; ok runs only while the starting view is', async () => {
    function Starter({ onStart }: { onStart: (run: ReturnType<typeof useSharedAction>['run']) => void }) {
      const job = useSharedAction(KEY, '[test]');
      onStart(job.run);
      return null;
    }
    let run!: ReturnType<typeof useSharedAction>['run'];
    const view = render(<Starter onStart={(r) => (run = r)} />);
    const work = deferred<string>();
    const apply = vi.fn();
    const ok = vi.fn();
    let done!: Promise<boolean>;
    act(() => {
      done = run(() => work.promise, { apply, ok });
    });
    view.unmount();
    await act(async () => work.resolve('saved'));
    await expect(done).resolves.toBe(true);
    expect(apply).toHaveBeenCalledWith('saved');
    expect(ok).not.toHaveBeenCalled();
  });

  it('results told before the app-wide teller is installed are said when it is', async () => {
    setAppWideTeller(() => {})();
    await runShared(KEY, '[test]', async () => 1, { tell: () => ({ text: 'early' }) });
    const later: Told[] = [];
    setAppWideTeller((t) => later.push(t));
    expect(later).toEqual([{ said: { text: 'early' }, failed: false, value: 1 }]);
  });

  it('a read waits for the runs of its prefix, not for others', async () => {
    const rename = deferred<void>();
    const other = deferred<void>();
    void runShared('people:profile:1:rename', '[test]', () => rename.promise);
    void runShared(SHARED_WORK.cityNames, '[test]', () => other.promise);
    const read = vi.fn();
    void sharedRunsSettled('people:profile:').then(read);
    await settle();
    expect(read).not.toHaveBeenCalled();
    await act(async () => rename.resolve());
    await settle();
    expect(read).toHaveBeenCalled();
    other.resolve();
  });
});
