import '../../src/i18n';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiJson, initApiToken } from '../../src/api/client';
import { resetClientErrorReporterForTests } from '../../src/boot/ClientErrorReporter';
import { AppShell } from '../../src/layout/AppShell';
import { PanelBoundary } from '../../src/layout/ErrorBoundary';
import { resetDevicesStoreForTests } from '../../src/stores/devicesStore';
import { resetSyncTrackerForTests } from '../../src/stores/syncStateStore';
import { freshServerClient, installShell, json, removeShell, restoreTestEnv, routeServer, settle } from './helpers';

beforeEach(() => {
  freshServerClient();
  resetClientErrorReporterForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  restoreTestEnv();
  removeShell();
  resetDevicesStoreForTests();
  resetSyncTrackerForTests();
});

/** A view that trusts its answer's shape, as a view with an unguarded field would. */
function Albums() {
  const [answer, setAnswer] = useState<{ albums: { name: string }[] } | null>(null);
  useEffect(() => {
    void apiJson<{ albums: { name: string }[] }>('/api/albums').then(setAnswer);
  }, []);
  if (!answer) return <p>loading</p>;
  return (
    <ul data-testid="albums">
      {answer.albums.map((a) => (
        <li key={a.name}>{a.name}</li>
      ))}
    </ul>
  );
}

function server(albumsAnswer: () => Response) {
  return routeServer({
    'GET /api/albums': albumsAnswer,
    'GET /api/devices': () => json({ devices: [] }),
    'POST /api/client-error': () => json({ ok: true }),
  });
}

function renderFrame(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route element={<AppShell />}>
          <Route path="albums" element={<Albums />} />
          <Route path="activity" element={<h1>Activity page</h1>} />
        </Route>
      </Routes>
    </MemoryRouter>,
  );
}

describe('a view that throws while rendering', () => {
  it('keeps the frame, reports the error, and comes back on retry and on another page', async () => {
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    let malformed = true;
    const srv = server(() => json(malformed ? { albums: null } : { albums: [{ name: 'Summer' }] }));
    renderFrame('/albums');
    await settle();

    // The page area says so; the sidebar and the strip are still there.
    expect(screen.getByTestId('page-error').textContent).toContain('This view ran into a problem.');
    expect(screen.getByTestId('nav-activity')).toBeTruthy();
    expect(screen.getByTestId('app-shell').querySelector('footer')).toBeTruthy();
    const reports = srv.requests('POST /api/client-error');
    expect(reports).toHaveLength(1);
    const report = JSON.parse(String(reports[0]!.body)) as Record<string, unknown>;
    expect(report.message).toMatch(/null/);
    expect(report.source).toBe('window.onerror');
    expect(reports[0]!.headers.get('X-Tovrin-Token')).toBeNull();

    // Retry renders the view again, which asks again.
    malformed = false;
    fireEvent.click(screen.getByTestId('page-error-retry'));
    await settle();
    expect(screen.queryByTestId('page-error')).toBeNull();
    expect(screen.getByTestId('albums').textContent).toBe('Summer');
  });

  it('another entry of the sidebar shows its page after a failure', async () => {
    installShell({ get_api_token: () => 'tok' });
    await initApiToken();
    server(() => json({}));
    renderFrame('/albums');
    await settle();
    expect(screen.getByTestId('page-error')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByTestId('nav-activity'));
    });
    expect(screen.queryByTestId('page-error')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Activity page' })).toBeTruthy();
  });

  it('a failing panel stays local', async () => {
    function Boom(): JSX.Element {
      throw new Error('bad panel');
    }
    stubReports();
    render(
      <div>
        <p>neighbour</p>
        <PanelBoundary>
          <Boom />
        </PanelBoundary>
      </div>,
    );
    expect(screen.getByText('neighbour')).toBeTruthy();
    expect(screen.getByTestId('panel-error')).toBeTruthy();
  });
});

function stubReports() {
  routeServer({});
}
