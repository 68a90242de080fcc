import { MemoryRouter } from 'react-router-dom';
import { PeoplePage } from '../../../../src/features/people/PeoplePage';

// The People page with the real face dialogs.
export function FacesHarnessPage() {
  return (
    <div className="bg-background" style={{ height: '100vh', overflow: 'auto' }}>
      <MemoryRouter initialEntries={['/people']}>
        <PeoplePage />
      </MemoryRouter>
    </div>
  );
}
