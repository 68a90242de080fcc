import { useEffect } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { PairingManager } from '../../../../src/features/pairing/PairingManager';
import { OnboardingChecklist } from '../../../../src/features/warnings/OnboardingChecklist';
import { ActivityPage } from '../../../../src/features/activity/ActivityPage';
import { useDevicesStore } from '../../../../src/stores/devicesStore';
import { useSyncProgressTracker, useVanishedDevicePruning } from '../../../../src/stores/syncStateStore';

function Where() {
  return <p data-testid="harness-location">{useLocation().pathname}</p>;
}

/** The phones the device store holds: what a page that lists them would show. */
function StoredPhones() {
  const devices = useDevicesStore((s) => s.devices);
  return <p data-testid="harness-devices">{devices.map((d) => d.deviceName).join(', ')}</p>;
}

/** What the app frame gives every page: device polling, the live tracker and the pairing manager. */
function Frame({ start, pollDevices = true }: { start: string; pollDevices?: boolean }) {
  useSyncProgressTracker();
  useVanishedDevicePruning();
  useEffect(() => (pollDevices ? useDevicesStore.getState().startPolling() : undefined), [pollDevices]);
  return (
    <MemoryRouter initialEntries={[start]}>
      <PairingManager />
      <Where />
      <StoredPhones />
      <Routes>
        <Route path="/" element={<ActivityPage />} />
        <Route
          path="/library"
          element={
            <>
              <h1 className="p-6 text-2xl">Library</h1>
              {/* A field the user may be typing in when a phone asks. */}
              <input type="search" aria-label="Search" data-testid="harness-search" />
            </>
          }
        />
        <Route path="/checklist" element={<OnboardingChecklist />} />
        <Route path="*" element={<p>elsewhere</p>} />
      </Routes>
    </MemoryRouter>
  );
}

export const PhonesActivityPage = () => <Frame start="/" />;
export const PhonesLibraryPage = () => <Frame start="/library" />;
// No device read here: the list is known empty whatever the server holds, so the checklist offers "Show QR Code".
function KnownEmptyPhones() {
  useEffect(() => useDevicesStore.setState({ devices: [], loaded: true, error: null }), []);
  return null;
}
export const PhonesChecklistPage = () => (
  <>
    <KnownEmptyPhones />
    <Frame start="/checklist" pollDevices={false} />
  </>
);
