import { MemoryRouter } from 'react-router-dom';
import type { ProfileExportDialogMountProps } from '../../../../src/features/export/ExportDialogMount';
import type { AddPersonDialogProps } from '../../../../src/features/people/AddPersonDialog';
import { PeoplePage } from '../../../../src/features/people/PeoplePage';
import { WithStandIns } from '../../../unit/standIns';

// Stand-ins for the add-person and export dialogs: they show what the page hands them.
function StubAddPerson({ initialClusterId, initialFileId, initialFaceId, onClose }: AddPersonDialogProps) {
  return (
    <div data-testid="stub-add-person" className="fixed inset-0 z-50 bg-black/80 p-8 text-white">
      <p data-testid="stub-add-person-target">{[initialClusterId, initialFileId, initialFaceId].map(String).join(',')}</p>
      <button type="button" data-testid="stub-add-person-close" onClick={onClose}>
        close
      </button>
    </div>
  );
}

function StubExport({ fileIds, personName, onClose }: ProfileExportDialogMountProps) {
  return (
    <div data-testid="stub-export" className="fixed inset-0 z-[80] bg-black/80 p-8 text-white">
      <p data-testid="stub-export-ids">{`${personName}: ${fileIds.join(',')}`}</p>
      <button type="button" data-testid="stub-export-close" onClick={onClose}>
        close
      </button>
    </div>
  );
}

export const PeopleHarnessPage = () => (
  <div className="bg-background" style={{ height: '100vh', overflow: 'auto' }}>
    <WithStandIns of={{ AddPersonDialog: StubAddPerson, ProfileExportDialogMount: StubExport }}>
      <MemoryRouter initialEntries={['/people']}>
        <PeoplePage />
      </MemoryRouter>
    </WithStandIns>
  </div>
);
