import { useEffect } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { DevicesPage } from '../../../../src/features/devices/DevicesPage';
import { useDevicesStore } from '../../../../src/stores/devicesStore';

/** The devices page with the app frame's phone polling. */
export function DevicesHarnessPage() {
  useEffect(() => useDevicesStore.getState().startPolling(), []);
  return (
    <MemoryRouter initialEntries={['/devices']}>
      <DevicesPage />
    </MemoryRouter>
  );
}
