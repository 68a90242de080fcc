import { useEffect } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { SyncHistoryPage } from '../../../../src/features/sync/SyncHistoryPage';
import { SyncPage } from '../../../../src/features/sync/SyncPage';
import { useDevicesStore } from '../../../../src/stores/devicesStore';

/** The history page with the phone list that the app frame polls. */
export function HistoryHarnessPage() {
  useEffect(() => useDevicesStore.getState().startPolling(), []);
  return (
    <MemoryRouter initialEntries={['/sync-history']}>
      <SyncHistoryPage />
    </MemoryRouter>
  );
}

export const OlderSyncHarnessPage = () => <SyncPage />;
