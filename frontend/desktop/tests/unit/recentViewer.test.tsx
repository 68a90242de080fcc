import '../../src/i18n';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initApiToken } from '../../src/api/client';
import { RecentFilesSection } from '../../src/features/recent/RecentFilesSection';
import { toRecentFile, type RecentFile } from '../../src/features/recent/recentFiles';
import { freshServerClient, installShell, json, png, removeShell, restoreTestEnv, routeServer, settle, stubObjectUrls } from './helpers';

beforeEach(async () => {
  freshServerClient();
  stubObjectUrls();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  installShell({ get_api_token: () => 'tok' });
  await initApiToken();
  routeServer({}, { fallback: (req) => (new URL(req.url).pathname.startsWith('/api/files/') ? json({}) : png()) });
});

afterEach(() => {
  restoreTestEnv();
  removeShell();
});

const file = (id: number, filename: string): RecentFile => toRecentFile({ id, filename, mimeType: 'image/png', thumbAvailable: true })!;
const one = file(1, 'one.png');
const two = file(2, 'two.png');
const three = file(3, 'three.png');

function renderList(files: RecentFile[]) {
  const view = (list: RecentFile[]) => (
    <MemoryRouter>
      <RecentFilesSection files={list} window={list.length ? '24h' : 'empty'} devices={[]} syncing={false} />
    </MemoryRouter>
  );
  const r = render(view(files));
  return { refresh: (list: RecentFile[]) => act(() => r.rerender(view(list))) };
}

const viewer = () => screen.queryByTestId('recent-file-viewer');

const NO_PLAYER = 'Failed to open file: The desktop could not open the target (No application is registered as handling this file)';

describe('the recent-file viewer', () => {
  it('a file too large to show opens in the system player, and a desktop that cannot open it is said', async () => {
    let open: () => unknown = () => null;
    const { invoke } = installShell({ get_api_token: () => 'tok', open_media_file: () => open() });
    const huge = () => new Response(new Uint8Array(10), { headers: { 'Content-Length': String(64 * 1024 ** 3) } });
    routeServer({ 'GET /api/media/1': huge }, { fallback: () => json({}) });
    renderList([one]);
    fireEvent.click(screen.getByRole('button', { name: 'one.png' }));
    await settle();
    expect(screen.getByTestId('recent-viewer-too-large')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open in system player' }));
    await settle();
    // The file itself, by its path: no URL with the token goes to another program.
    expect(invoke).toHaveBeenCalledWith('open_media_file', { fileId: 1, kind: 'edit-image' });
    expect(invoke.mock.calls.filter(([name]) => name === 'open_url')).toEqual([]);
    expect(screen.queryByRole('alert')).toBeNull();
    open = () => Promise.reject(NO_PLAYER);
    fireEvent.click(screen.getByRole('button', { name: 'Open in system player' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(`Could not open the system player: ${NO_PLAYER}`);
  });

  it('stays on its file when a new file arrives at the top of the list', async () => {
    const list = renderList([one, two]);
    fireEvent.click(screen.getByRole('button', { name: 'one.png' }));
    await settle();
    expect(viewer()?.getAttribute('aria-label')).toBe('one.png');
    await list.refresh([three, one, two]);
    await settle();
    expect(viewer()?.getAttribute('aria-label')).toBe('one.png');
    expect(screen.getByTestId('recent-viewer-position').textContent).toBe('2 / 3');
    // Stepping still moves from where the file is now.
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(viewer()?.getAttribute('aria-label')).toBe('two.png');
  });

  it('at the last file Next stays, marked disabled, with the focus on it: a held Enter stays put', async () => {
    renderList([one, two]);
    fireEvent.click(screen.getByRole('button', { name: 'two.png' }));
    await settle();
    const next = screen.getByRole('button', { name: 'Next' });
    expect(next.getAttribute('aria-disabled')).toBe('true');
    next.focus();
    fireEvent.click(next);
    fireEvent.click(next);
    await settle();
    expect(viewer()?.getAttribute('aria-label')).toBe('two.png');
    expect(document.activeElement).toBe(next);
  });

  it('closes when its file leaves the list, and does not reopen when files come back', async () => {
    const list = renderList([one, two]);
    fireEvent.click(screen.getByRole('button', { name: 'two.png' }));
    await settle();
    await list.refresh([]);
    expect(viewer()).toBeNull();
    await list.refresh([one, two]);
    await settle();
    expect(viewer()).toBeNull();
    await list.refresh([one]);
    fireEvent.click(screen.getByRole('button', { name: 'one.png' }));
    await settle();
    await list.refresh([three]);
    expect(viewer()).toBeNull();
  });
});

describe('the recent-file viewer keeps what it shows', () => {
  it('a list refresh with the same files downloads nothing again and keeps the playing video', async () => {
    const server = routeServer({ 'GET /api/media/4': () => png() }, { fallback: (req) => (new URL(req.url).pathname.startsWith('/api/files/') ? json({}) : png()) });
    const clip = () => toRecentFile({ id: 4, filename: 'clip.mp4', mimeType: 'video/mp4', thumbAvailable: true })!;
    const list = renderList([clip(), one]);
    fireEvent.click(screen.getByRole('button', { name: 'clip.mp4' }));
    await settle();
    const video = screen.getByTestId('recent-viewer-video');
    expect(server.count('GET /api/media/4')).toBe(1);
    // Every fetch of the list gives new records for the same files.
    for (let i = 0; i < 3; i++) {
      await list.refresh([clip(), file(1, 'one.png')]);
      await settle();
    }
    expect(server.count('GET /api/media/4')).toBe(1);
    expect(screen.getByTestId('recent-viewer-video')).toBe(video);
  });
});
