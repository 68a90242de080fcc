import '../../src/i18n';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Sidebar } from '../../src/layout/Sidebar';
import { useAppStore } from '../../src/stores/appStore';
import { restoreTestEnv } from './helpers';

// Its own file: the animation library reads the setting once per page.
beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  window.matchMedia = ((query: string) => ({
    matches: query.includes('prefers-reduced-motion') && !query.includes('no-preference'),
    media: query,
    onchange: null,
    addListener: () => {},
    removeListener: () => {},
    addEventListener: () => {},
    removeEventListener: () => {},
    dispatchEvent: () => false,
  })) as typeof window.matchMedia;
  vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'Date'] });
  useAppStore.setState({ sidebarCollapsed: false });
});

afterEach(() => {
  restoreTestEnv();
  useAppStore.setState({ sidebarCollapsed: false });
});

describe('with reduced motion asked for', () => {
  it('the sidebar narrows at once instead of animating its width', async () => {
    render(
      <MemoryRouter>
        <Sidebar />
      </MemoryRouter>,
    );
    const aside = screen.getByTestId('sidebar');
    // The animation features load on their own after the first render.
    await act(async () => {
      await import('../../src/layout/motionFeatures');
      await vi.advanceTimersByTimeAsync(0);
    });
    fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
    // Two frames: an animation over 0.2 s would be barely under way.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(34);
    });
    expect(aside.style.width).toBe('56px');
  });
});
