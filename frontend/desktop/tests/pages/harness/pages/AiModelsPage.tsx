import { MemoryRouter } from 'react-router-dom';
import { SettingsPage } from '../../../../src/features/settings/SettingsPage';

/** The settings page with the tabs the features provide, at the address's query. */
export function AiModelsHarnessPage() {
  return (
    <MemoryRouter initialEntries={[`/settings${location.search}`]}>
      <div className="h-screen">
        <SettingsPage />
      </div>
    </MemoryRouter>
  );
}
