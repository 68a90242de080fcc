import { MemoryRouter, useLocation } from 'react-router-dom';
import { SettingsPage } from '../../../../src/features/settings/SettingsPage';

function Where() {
  const { pathname, search } = useLocation();
  return <p data-testid="harness-location">{pathname + search}</p>;
}

/** The settings page with the tabs the app really mounts, at the address's query. */
export function IndexingHarnessPage() {
  return (
    <MemoryRouter initialEntries={[`/settings${location.search}`]}>
      <div className="flex h-screen flex-col">
        <Where />
        <div className="min-h-0 flex-1">
          <SettingsPage />
        </div>
      </div>
    </MemoryRouter>
  );
}
