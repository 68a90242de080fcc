import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { phoneWork, runShared, SHARED_WORK, type SharedWork, type Told, type Words } from '../../src/api/sharedAction';
import { ApiError } from '../../src/api/client';
import { tabbables } from '../../src/components/ModalLayer';
import { installPageFocus } from '../../src/components/pageFocus';
import { AppWideNotices, SUCCESS_NOTICE_MS } from '../../src/layout/AppWideNotices';
import { useAppWideTeller } from '../../src/layout/appWideTeller';
import { deferred, inLanguage, installShell, removeShell, restoreTestEnv, settle, tick } from './helpers';

/** The frame's parts that matter here: the page with a search field, and the notice list after it. */
function Frame() {
  useAppWideTeller();
  const [query, setQuery] = useState('');
  return (
    <>
      <main data-focus-region="page">
        <h1>All Media</h1>
        <input aria-label="Search" value={query} onChange={(e) => setQuery(e.target.value)} />
      </main>
      <AppWideNotices />
    </>
  );
}

const JOBS: Record<string, SharedWork> = {
  rebuild: SHARED_WORK.rebuildThumbnails,
  reindex: SHARED_WORK.reindexLibrary,
  captions: SHARED_WORK.captions,
};

/** Starts a job whose end the test decides. */
function start(job: keyof typeof JOBS) {
  const end = deferred<number>();
  void runShared(JOBS[job], '[test]', () => end.promise, { tell: (n) => ({ text: `${n} done` }) });
  return end;
}

const notices = () => screen.queryAllByTestId('app-notice');
const read = () => notices().map((n) => [within(n).getByTestId('app-notice-title').textContent, within(n).getByTestId('app-notice-text').textContent]);
const dismissButtons = () => notices().map((n) => within(n).getByRole('button'));
const focused = () => {
  const a = document.activeElement;
  return a === null || a === document.body ? '<body>' : (a.getAttribute('aria-label') ?? a.textContent);
};

/** Types into whatever has the focus, as the keyboard does: a field takes the letters, anything else only sees the keys. */
function typeText(text: string) {
  for (const key of text) {
    const target = document.activeElement ?? document.body;
    fireEvent.keyDown(target, { key });
    if (target instanceof HTMLInputElement) fireEvent.change(target, { target: { value: target.value + key } });
  }
}

/** Tab from the focused control, in the document's Tab order. */
function pressTab() {
  const order = tabbables(document.body);
  const at = order.indexOf(document.activeElement as HTMLElement);
  order[at + 1]?.focus();
}

/** Return on a focused button: its keydown, then the click the browser makes of it. */
function pressReturn() {
  const target = document.activeElement as HTMLElement;
  fireEvent.keyDown(target, { key: 'Enter' });
  fireEvent.click(target);
}

let shell: ReturnType<typeof installShell>;
let uninstallFocus: () => void;
beforeEach(() => {
  // jsdom lays nothing out: every element counts as shown.
  vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = installShell({ 'host:dialog:message': () => null });
  uninstallFocus = installPageFocus();
});
afterEach(() => {
  uninstallFocus();
  removeShell();
  restoreTestEnv();
});

describe('results whose view is gone, told in the frame', () => {
  it('a result arriving while the user types keeps the focus and every letter in the field, and no box is asked of the shell', async () => {
    render(<Frame />);
    const search = screen.getByRole('textbox', { name: 'Search' });
    search.focus();
    const rebuild = start('rebuild');
    typeText('red and ');
    rebuild.resolve(12);
    await settle();
    typeText('blue boats');
    expect(document.activeElement).toBe(search);
    expect((search as HTMLInputElement).value).toBe('red and blue boats');
    expect(read()).toEqual([['Rebuilding all thumbnails', '12 done']]);
    expect(shell.invoke).not.toHaveBeenCalled();
  });

  it('several results make one list, newest last, each titled with its job; a failure says the job, then the reason', async () => {
    render(<Frame />);
    const ends = [start('rebuild'), start('reindex'), start('captions')];
    ends[1].reject(new ApiError(500, JSON.stringify({ error: 'database is locked' })));
    await settle();
    ends[0].resolve(3);
    ends[2].reject(new ApiError(503, JSON.stringify({ error: 'busy' })));
    await settle();
    expect(screen.getAllByTestId('app-notices')).toHaveLength(1);
    expect(read()).toEqual([
      ['Re-indexing the library', 'Re-indexing the library failed: database is locked'],
      ['Rebuilding all thumbnails', '3 done'],
      ['Generating captions', 'Generating captions failed: busy'],
    ]);
    expect(notices().map((n) => n.dataset.failed)).toEqual(['true', 'false', 'true']);
    // Read out politely, never as an alert that interrupts.
    expect(screen.getByRole('status').getAttribute('aria-live')).toBe('polite');
    expect(shell.invoke).not.toHaveBeenCalled();
  });

  it('a success leaves after its time, unless the focus is in it; a failure stays until dismissed', async () => {
    vi.useFakeTimers();
    render(<Frame />);
    const [ok, bad, held] = [start('rebuild'), start('reindex'), start('captions')];
    ok.resolve(1);
    bad.reject(new Error('disk full'));
    held.resolve(2);
    await settle();
    expect(notices()).toHaveLength(3);
    act(() => dismissButtons()[2].focus());
    await tick(SUCCESS_NOTICE_MS - 1);
    expect(notices()).toHaveLength(3);
    await tick(1);
    expect(read().map(([title]) => title)).toEqual(['Re-indexing the library', 'Generating captions']);
    await tick(SUCCESS_NOTICE_MS * 30);
    expect(read().map(([title]) => title)).toEqual(['Re-indexing the library', 'Generating captions']);
    // Once the focus leaves it, the success has its time again; the failure still stays.
    act(() => screen.getByRole('textbox', { name: 'Search' }).focus());
    await tick(SUCCESS_NOTICE_MS);
    expect(read().map(([title]) => title)).toEqual(['Re-indexing the library']);
  });

  it('Tab reaches the notices after the page; Return dismisses one and the focus goes to the next, then back to the field, never to <body>', async () => {
    render(<Frame />);
    const search = screen.getByRole('textbox', { name: 'Search' });
    search.focus();
    const ends = [start('rebuild'), start('reindex'), start('captions')];
    for (const end of ends) end.reject(new Error('no'));
    await settle();
    // Nothing moved the focus when they appeared.
    expect(document.activeElement).toBe(search);

    pressTab();
    expect(focused()).toBe('Dismiss the notice: Rebuilding all thumbnails');
    pressTab();
    expect(focused()).toBe('Dismiss the notice: Re-indexing the library');
    pressReturn();
    await settle();
    expect(focused()).toBe('Dismiss the notice: Generating captions');
    pressReturn();
    await settle();
    // The last of the list: the one before it.
    expect(focused()).toBe('Dismiss the notice: Rebuilding all thumbnails');
    pressReturn();
    await settle();
    expect(notices()).toEqual([]);
    expect(document.activeElement).toBe(search);
  });

  it('with the place the user came from gone, the last notice leaves the focus at the page\'s start', async () => {
    function Gone() {
      const [shown, setShown] = useState(true);
      useAppWideTeller();
      return (
        <>
          <main data-focus-region="page">
            <h1>Settings</h1>
            {shown && (
              <button type="button" onClick={() => setShown(false)}>
                Close panel
              </button>
            )}
          </main>
          <AppWideNotices />
        </>
      );
    }
    render(<Gone />);
    start('rebuild').reject(new Error('no'));
    await settle();
    screen.getByRole('button', { name: 'Close panel' }).focus();
    pressTab();
    act(() => fireEvent.click(screen.getByRole('button', { name: 'Close panel' })));
    pressReturn();
    await settle();
    expect(notices()).toEqual([]);
    expect(focused()).toBe('Settings');
  });

  it('a held Return dismisses one notice: its repeats do not go on to the next', async () => {
    render(<Frame />);
    for (const end of [start('rebuild'), start('reindex')]) end.reject(new Error('no'));
    await settle();
    dismissButtons()[0].focus();
    pressReturn();
    await settle();
    // The browser makes no click of a key whose keydown was cancelled.
    expect(fireEvent.keyDown(document.activeElement!, { key: 'Enter', repeat: true })).toBe(false);
    expect(read().map(([title]) => title)).toEqual(['Re-indexing the library']);
  });

  it('what a notice says, its title and its button\'s name follow a language switch', async () => {
    render(<Frame />);
    start('rebuild').reject(new ApiError(503, ''));
    await settle();
    await inLanguage('zh-CN', () => {
      expect(read()).toEqual([['重建缩略图', '“重建缩略图”失败：服务器返回 HTTP 503']]);
      expect(dismissButtons()[0].getAttribute('aria-label')).toBe('关闭通知：重建缩略图');
      expect(screen.getByTestId('app-notices').getAttribute('aria-label')).toBe('通知');
    });
    await inLanguage('zh-TW', () => {
      expect(dismissButtons()[0].getAttribute('aria-label')).toMatch(/^關閉通知：/);
    });
    expect(read()).toEqual([['Rebuilding all thumbnails', 'Rebuilding all thumbnails failed: HTTP 503']]);
  });
});

describe('the notices over time', () => {
  it('a later success of the same job retires its failure; a failure of another job, or of another action on the same record, stays', async () => {
    render(<Frame />);
    const phone = phoneWork('p1', 'Pixel');
    const fail = (work: SharedWork, job?: Words) => runShared(work, '[test]', () => Promise.reject(new Error('no')), { job });
    await act(async () => {
      await fail(SHARED_WORK.computerSyncResume);
      await fail(SHARED_WORK.reindexLibrary);
      await fail(phone, phone.jobs.alias);
    });
    expect(notices()).toHaveLength(3);
    await act(async () => {
      await runShared(SHARED_WORK.computerSyncResume, '[test]', async () => 1);
      await runShared(phone, '[test]', async () => 1, { job: phone.jobs.autoAllow });
    });
    expect(read().map(([title]) => title)).toEqual(['Re-indexing the library', expect.stringContaining('Pixel')]);
    // Its success said nothing of its own: only the failure went.
    expect(notices().map((n) => n.dataset.failed)).toEqual(['true', 'true']);
  });

  it('the list scrolls within its room, the newest in view, and Dismiss all takes every notice away, the focus back where the user was', async () => {
    render(<Frame />);
    const search = screen.getByRole('textbox', { name: 'Search' });
    for (const job of ['rebuild', 'reindex', 'captions'] as const) start(job).reject(new Error('no'));
    await settle();
    expect(screen.getByTestId('app-notices-scroller').className).toMatch(/overflow-y-auto/);
    search.focus();
    for (let i = 0; i < 4; i++) pressTab();
    expect(focused()).toBe('Dismiss all notices');
    pressReturn();
    await settle();
    expect(notices()).toEqual([]);
    expect(document.activeElement).toBe(search);
    expect(screen.queryByRole('button', { name: 'Dismiss all notices' })).toBeNull();
  });

  it('notices and results not yet seen come back after a reload of the page, worded in the language shown then', async () => {
    render(<Frame />);
    start('reindex').reject(new ApiError(500, JSON.stringify({ error: 'database is locked' })));
    start('captions').reject(new ApiError(503, ''));
    start('rebuild').resolve(4);
    await act(async () => {
      await runShared(SHARED_WORK.thumbnailCheck, '[test]', async () => ({ missing: 3 }), { tell: () => ({ text: 'checked' }) });
    });
    await settle();
    expect(notices()).toHaveLength(4);
    expect(JSON.stringify(sessionStorage)).not.toMatch(/tok|token/i);
    // A notice keeps only its words; the value waits for the view that shows it.
    expect(sessionStorage.getItem('tovrin.notices.v1')).not.toContain('missing');
    cleanup();

    // A reload: every module anew, the session's storage as it was.
    vi.resetModules();
    const fresh = {
      teller: await import('../../src/layout/appWideTeller'),
      shared: await import('../../src/api/sharedAction'),
      i18n: (await import('../../src/i18n')).default,
    };
    const shownNow = () => fresh.teller.useNotices.getState().notices.map((n) => [fresh.shared.saidText(n.told.job), fresh.shared.saidText(n.told.said), n.told.failed]);
    expect(shownNow()).toEqual([
      ['Re-indexing the library', 'Re-indexing the library failed: database is locked', true],
      ['Generating captions', 'Generating captions failed: HTTP 503', true],
      ['Rebuilding all thumbnails', '4 done', false],
      ['Checking the thumbnails', 'checked', false],
    ]);
    await fresh.i18n.changeLanguage('zh-CN');
    expect(shownNow()[1]).toEqual(['生成描述', '“生成描述”失败：服务器返回 HTTP 503', true]);
    await fresh.i18n.changeLanguage('en');

    // The next view of the job that shows its failure still finds it, with its line.
    const told: Told[] = [];
    function Captions() {
      const job = fresh.shared.useSharedAction(SHARED_WORK.captions, '[test]', { onTold: (t) => told.push(t) });
      return <p data-testid="captions">{job.error ?? ''}</p>;
    }
    const checks: Told[] = [];
    function Check() {
      fresh.shared.useSharedAction(SHARED_WORK.thumbnailCheck, '[test]', { onTold: (t) => checks.push(t) });
      return null;
    }
    render(
      <>
        <Captions />
        <Check />
      </>,
    );
    expect(checks.map((t) => t.value)).toEqual([{ missing: 3 }]);
    expect(screen.getByTestId('captions').textContent).toBe('Generating captions failed: HTTP 503');
    expect(told.map((t) => [t.failed, fresh.shared.saidText(t.said)])).toEqual([[true, 'Generating captions failed: HTTP 503']]);
    fresh.teller.resetNoticesForTests();
    fresh.shared.resetSharedActionsForTests();
  });
});
