import { useEffect } from 'react';
import { Outlet } from 'react-router-dom';
import { useServerEventHandler } from '../api/events';
import { useDevicesStore } from '../stores/devicesStore';
import { useSyncProgressTracker, useVanishedDevicePruning } from '../stores/syncStateStore';
import { BackendHealthBanner } from './BackendHealthBanner';
import { PageBoundary, QuietBoundary } from './ErrorBoundary';
import { HealthStrip } from './HealthStrip';
import { Sidebar } from './Sidebar';
import { AppWideNotices } from './AppWideNotices';
import { useAppWideTeller } from './appWideTeller';
import { useBackgroundActivity } from './backgroundActivity';

function useDeviceRefresh(): void {
  useEffect(() => useDevicesStore.getState().startPolling(), []);
  const refresh = (payload: unknown) => {
    if (payload !== undefined) void useDevicesStore.getState().fetchDevices({ force: true });
  };
  useServerEventHandler('device:approved', refresh);
  useServerEventHandler('device:presence', refresh);
  useServerEventHandler('device:registry-changed', refresh);
}

/** The frame around every page, and the page-wide watchers that have no view of their own. */
export function AppShell() {
  useBackgroundActivity();
  useSyncProgressTracker();
  useVanishedDevicePruning();
  useDeviceRefresh();
  useAppWideTeller();
  return (
    <div className="flex h-full flex-col overflow-hidden" data-testid="app-shell">
      <QuietBoundary>
        <BackendHealthBanner />
      </QuietBoundary>
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        {/* The notices take their own room under the page, so none lies over a control of it. */}
        <div className="flex min-w-0 flex-1 flex-col">
          <main className="min-h-0 min-w-0 flex-1 overflow-auto bg-background" data-testid="page-area" data-focus-region="page">
            <PageBoundary>
              <Outlet />
            </PageBoundary>
          </main>
          {/* After the page in the Tab order: the notices are reached from its last control. */}
          <QuietBoundary>
            <AppWideNotices />
          </QuietBoundary>
        </div>
      </div>
      <QuietBoundary>
        <HealthStrip />
      </QuietBoundary>
    </div>
  );
}
