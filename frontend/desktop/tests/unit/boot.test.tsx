import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installShell, removeShell } from './helpers';

const gate = vi.hoisted(() => ({ runs: [] as { ready: () => void; status: (t: string) => void; settle: (e?: Error) => void }[] }));

vi.mock('../../src/boot/startupGate', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/boot/startupGate')>();
  return {
    ...real,
    waitForBackend: (ready: () => void, status: (t: string) => void) =>
      new Promise<void>((resolve, reject) => {
        gate.runs.push({ ready, status, settle: (e) => (e ? reject(e) : resolve()) });
      }),
  };
});
vi.mock('../../src/App', () => ({ App: () => <p data-testid="the-app">app</p> }));
const preloads = vi.hoisted(() => [] as string[]);
// A page whose code never arrives: nothing at the start may wait for it.
vi.mock('../../src/routes', () => ({ preloadRoute: (path: string) => void preloads.push(path) }));

// The pages' texts as the start loads them: one load at a time, which the test settles;
// after a failure the next call loads again.
const texts = vi.hoisted(() => ({ loads: [] as { lng: string; settle: (e?: Error) => void }[], pending: null as Promise<void> | null }));
vi.mock('../../src/i18n', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/i18n')>();
  return {
    ...real,
    loadPageTexts: (lng: string) =>
      (texts.pending ??= new Promise<void>((resolve, reject) => {
        texts.loads.push({ lng, settle: (e) => (e ? reject(e) : resolve()) });
      }).catch((e: unknown) => {
        texts.pending = null;
        throw e;
      })),
  };
});

const { BackendStartupError } = await import('../../src/boot/startupGate');
const { bootInterface, normalizeEntryPath } = await import('../../src/boot/boot');

let container: HTMLDivElement;
let root: ReturnType<typeof bootInterface> | null = null;

beforeEach(() => {
  gate.runs.length = 0;
  preloads.length = 0;
  texts.loads.length = 0;
  texts.pending = null;
  container = document.createElement('div');
  document.body.appendChild(container);
});

afterEach(() => {
  removeShell();
  act(() => root?.unmount());
  root = null;
  container.remove();
});

describe('boot', () => {
  it('start screen, status texts, then the app once the gate has passed and the pages\' texts are in', async () => {
    act(() => void (root = bootInterface(container)));
    expect(screen.getByTestId('start-status').textContent).toBe('Starting background service for Tovrin Sync AI…');
    act(() => gate.runs[0]!.status('Waiting for background service… (7/60)'));
    expect(screen.getByTestId('start-status').textContent).toBe('Waiting for background service… (7/60)');
    await act(async () => {
      gate.runs[0]!.ready();
      gate.runs[0]!.settle();
      await flush();
    });
    expect(screen.queryByTestId('the-app')).toBeNull();
    expect(screen.getByTestId('start-status')).toBeTruthy();
    await act(async () => {
      texts.loads[0]!.settle();
      await flush();
    });
    expect(screen.getByTestId('the-app')).toBeTruthy();
  });

  it('texts that fail to load say so, and Try Again loads only them: no restart, no second gate', async () => {
    const { invoke } = installShell({ restart_backend: () => null, open_data_folder: () => null });
    act(() => void (root = bootInterface(container)));
    await act(async () => {
      gate.runs[0]!.settle();
      await flush();
      texts.loads[0]!.settle(new TypeError('Failed to fetch dynamically imported module: tovrin://localhost/assets/pageTexts.en-x.js'));
      await flush();
    });
    expect(screen.getByTestId('backend-error-heading').textContent).toBe("The interface's texts could not be loaded");
    // the browser's own line, English with an address, only in the log
    expect(screen.queryByTestId('backend-error-reason')).toBeNull();
    expect(screen.getByTestId('backend-error-screen').textContent).not.toContain('tovrin://');
    expect(screen.getByTestId('backend-error-hint').textContent).toMatch(/The sync server is running.*Try Again loads them again/);
    fireEvent.click(screen.getByTestId('backend-retry'));
    await act(() => flush());
    expect(screen.getByTestId('start-status').textContent).toBe('Retrying…');
    expect(texts.loads.map((l) => l.lng)).toEqual(['en', 'en']);
    expect(gate.runs).toHaveLength(1);
    expect(invoke).not.toHaveBeenCalled();
    await act(async () => {
      texts.loads[1]!.settle();
      await flush();
    });
    expect(screen.getByTestId('the-app')).toBeTruthy();
  });

  it('texts that fail again: their own retry-failed line, still without touching the server', async () => {
    const { invoke } = installShell({ restart_backend: () => null, open_data_folder: () => null });
    act(() => void (root = bootInterface(container)));
    await act(async () => {
      gate.runs[0]!.settle();
      await flush();
      texts.loads[0]!.settle(new TypeError('Importing a module script failed.'));
      await flush();
    });
    fireEvent.click(screen.getByTestId('backend-retry'));
    await act(async () => {
      await flush();
      texts.loads[1]!.settle(new TypeError('Importing a module script failed.'));
      await flush();
    });
    expect(screen.getByTestId('backend-error-heading').textContent).toBe("The interface's texts could not be loaded");
    expect(screen.getByTestId('retry-failed').textContent).toBe("The interface's texts could still not be loaded. Please restart the application.");
    expect(screen.queryByText('Open data folder')).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  it('a server that refuses the token has its own heading, and Try Again restarts it and runs the gate again', async () => {
    const { invoke } = installShell({ restart_backend: () => null, open_data_folder: () => null });
    act(() => void (root = bootInterface(container)));
    await act(async () => {
      gate.runs[0]!.settle(new BackendStartupError("port 7827 refused this app's access token", false, null, true));
      await flush();
    });
    expect(screen.getByTestId('backend-error-heading').textContent).toBe('The sync server refused this app');
    expect(screen.getByTestId('backend-error-reason').textContent).toBe("port 7827 refused this app's access token");
    expect(screen.getByTestId('backend-error-hint').textContent).toMatch(/does not accept this app's access token/);
    fireEvent.click(screen.getByTestId('backend-retry'));
    await act(() => flush());
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['restart_backend']);
    expect(gate.runs).toHaveLength(2);
  });

  it('starts loading the page being opened while the gate runs, without waiting for it', () => {
    history.replaceState(null, '', '/settings?tab=connection');
    act(() => void (root = bootInterface(container)));
    expect(preloads).toEqual(['/settings']);
    expect(texts.loads.map((l) => l.lng)).toEqual(['en']);
    expect(gate.runs).toHaveLength(1);
    expect(screen.getByTestId('start-status')).toBeTruthy();
    history.replaceState(null, '', '/');
  });

  it('error screen, retry, and the retry-failed state with the first reason', async () => {
    act(() => void (root = bootInterface(container)));
    await act(async () => {
      gate.runs[0]!.settle(new BackendStartupError('Port 7827 is occupied by x (PID 1). Quit that program, then restart Tovrin Sync AI.', false));
      await flush();
    });
    expect(screen.getByTestId('backend-error-heading').textContent).toBe('Backend failed to start');
    fireEvent.click(screen.getByTestId('backend-retry')); // outside the shell: no restart, straight to the gate
    await act(() => flush());
    expect(screen.getByTestId('start-status').textContent).toBe('Retrying…');
    expect(gate.runs).toHaveLength(2);
    await act(async () => {
      gate.runs[1]!.settle(new BackendStartupError('something else', true));
      await flush();
    });
    expect(screen.getByTestId('retry-failed')).toBeTruthy();
    expect(screen.getByTestId('backend-error-reason').textContent).toMatch(/^Port 7827 is occupied/);
    expect(screen.getByTestId('port-box')).toBeTruthy();
  });

  it('an error that is not a startup error shows as not busy', async () => {
    act(() => void (root = bootInterface(container)));
    await act(async () => {
      gate.runs[0]!.settle(new TypeError('boom'));
      await flush();
    });
    expect(screen.getByTestId('backend-error-reason').textContent).toBe('boom');
    expect(screen.getByTestId('backend-error-heading').textContent).toBe('Backend failed to start');
  });
});

describe('entry path', () => {
  it.each([
    ['/index.html', '/'],
    ['/index.html?tab=connection#x', '/?tab=connection#x'],
    ['/settings?tab=connection', '/settings?tab=connection'],
    ['/', '/'],
  ])('%s -> %s', (from, to) => {
    history.replaceState(null, '', from);
    normalizeEntryPath();
    expect(`${location.pathname}${location.search}${location.hash}`).toBe(to);
  });
});
