import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ComponentType } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../src/i18n';
import { lazyView } from '../../src/components/lazyView';
import { pageForPath } from '../../src/routes';
import { deferred, flush, type Deferred } from './helpers';

/** A loader whose every call waits for the test to settle it. */
function controlledLoader<P extends object>() {
  const calls: Deferred<ComponentType<P>>[] = [];
  const load = vi.fn(() => {
    const d = deferred<ComponentType<P>>();
    calls.push(d);
    return d.promise;
  });
  return { load, calls };
}

function Counter({ label }: { label: string }) {
  const [n, setN] = useState(0);
  return (
    <button type="button" data-testid="counter" onClick={() => setN(n + 1)}>
      {label} {n}
    </button>
  );
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('lazyView', () => {
  it('shows the fallback until the code arrives, keeps the state across later renders and loads once', async () => {
    const { load, calls } = controlledLoader<{ label: string }>();
    const View = lazyView(load, { name: 'Counter', fallback: <p data-testid="wait">wait</p> });
    const { rerender } = render(<View label="a" />);
    expect(screen.getByTestId('wait')).toBeTruthy();
    await act(async () => {
      calls[0]!.resolve(Counter);
      await flush();
    });
    fireEvent.click(screen.getByTestId('counter'));
    rerender(<View label="b" />);
    expect(screen.getByTestId('counter').textContent).toBe('b 1');

    // A second mount, after the load, shows the view at once without a fallback.
    render(<View label="c" />);
    expect(screen.queryByTestId('wait')).toBeNull();
    expect(screen.getAllByTestId('counter').map((b) => b.textContent)).toEqual(['b 1', 'c 0']);
    await View.preload();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('a preload in flight serves the first mount; two preloads start one load', async () => {
    const { load, calls } = controlledLoader<{ label: string }>();
    const View = lazyView(load, { name: 'Counter' });
    void View.preload();
    void View.preload();
    render(<View label="x" />);
    expect(screen.queryByTestId('counter')).toBeNull();
    await act(async () => {
      calls[0]!.resolve(Counter);
      await flush();
    });
    expect(screen.getByTestId('counter').textContent).toBe('x 0');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('the notice of a failed load is in the window\'s language', async () => {
    await i18n.changeLanguage('zh-CN');
    try {
      const { load, calls } = controlledLoader<{ label: string }>();
      const View = lazyView(load, { name: 'Counter' });
      render(<View label="a" />);
      await act(async () => {
        calls[0]!.reject(new TypeError('Failed to fetch dynamically imported module'));
        await flush();
      });
      expect(screen.getByRole('alert').textContent).toBe('Tovrin Sync AI 的这一部分无法加载。重新加载');
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it('a failed load shows a notice in place, leaves the rest standing, and the next mount loads again', async () => {
    const { load, calls } = controlledLoader<{ label: string }>();
    const View = lazyView(load, { name: 'Counter', fallback: <p data-testid="wait">wait</p> });
    const reload = vi.fn();
    vi.stubGlobal('location', { ...window.location, reload });
    const { unmount } = render(
      <div>
        <nav data-testid="beside">sidebar</nav>
        <View label="a" />
      </div>,
    );
    await act(async () => {
      calls[0]!.reject(new TypeError('Failed to fetch dynamically imported module'));
      await flush();
    });
    expect(screen.getByRole('alert').textContent).toContain('could not be loaded');
    expect(screen.getByTestId('beside')).toBeTruthy();
    expect(console.warn).toHaveBeenCalledWith('[lazy] could not load Counter:', expect.any(TypeError));
    fireEvent.click(screen.getByRole('button', { name: 'Reload' }));
    expect(reload).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
    unmount();

    render(<View label="again" />);
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => {
      calls[1]!.resolve(Counter);
      await flush();
    });
    expect(screen.getByTestId('counter').textContent).toBe('again 0');
  });

  it('a failed preload is not kept: the first mount loads again', async () => {
    const { load, calls } = controlledLoader<{ label: string }>();
    const View = lazyView(load, { name: 'Counter' });
    const preloaded = View.preload();
    calls[0]!.reject(new Error('offline'));
    await expect(preloaded).resolves.toBeUndefined();
    render(<View label="y" />);
    await act(async () => {
      calls[1]!.resolve(Counter);
      await flush();
    });
    expect(screen.getByTestId('counter').textContent).toBe('y 0');
  });
});

describe('route pages', () => {
  it.each([
    ['/', 'ActivityPage'],
    ['/activity', 'ActivityPage'],
    ['/settings', 'SettingsPage'],
    ['/settings/', 'SettingsPage'],
    ['/sync-history', 'SyncHistoryPage'],
    ['/map', 'MapPage'],
    ['/collections', 'CollectionsPage'],
  ])('%s opens %s', (path, name) => {
    expect((pageForPath(path) as { displayName?: string } | undefined)?.displayName).toBe(`Lazy(${name})`);
  });

  it.each(['/nowhere', '/settings/extra', '/toString', '/constructor'])('%s opens no page', (path) => {
    expect(pageForPath(path)).toBeUndefined();
  });
});
