import { Link, MemoryRouter, useLocation } from 'react-router-dom';
import type { IndexingTabProps } from '../../../../src/features/indexing/IndexingTab';
import { SettingsPage } from '../../../../src/features/settings/SettingsPage';
import { WithStandIns } from '../../../unit/standIns';

function Where() {
  const { pathname, search } = useLocation();
  return <p data-testid="harness-location">{pathname + search}</p>;
}

// A tall stand-in for the models tab, so a deep link has something to scroll to; the developer tab stays empty.
const standIns = {
  ModelsTab: () => (
    <div>
      <div style={{ height: 3000 }} data-testid="models-spacer" />
      <h3 id="load-model">Model in memory</h3>
    </div>
  ),
  IndexingTab: ({ onOpenModels }: IndexingTabProps) => (
    <button type="button" onClick={onOpenModels} data-testid="indexing-open-models">
      Load the model
    </button>
  ),
  DeveloperToolsTab: () => null,
};

/** The settings page at the address's query, as `/settings?…` would open it. */
export function SettingsHarnessPage() {
  return (
    <MemoryRouter initialEntries={[`/settings${location.search}`]}>
      <div className="flex h-screen flex-col">
        <nav className="flex gap-3 p-2 text-xs">
          <Where />
          <Link to="/settings?tab=connection" data-testid="link-connection">
            connection
          </Link>
        </nav>
        <div className="min-h-0 flex-1">
          <WithStandIns of={standIns}>
            <SettingsPage />
          </WithStandIns>
        </div>
      </div>
    </MemoryRouter>
  );
}
