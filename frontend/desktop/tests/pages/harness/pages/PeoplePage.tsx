import { MemoryRouter } from 'react-router-dom';
import { peopleMounts, type AddPersonDialogMountProps, type ProfileExportDialogMountProps } from '../../../../src/features/people/mounts';
import { PeoplePage } from '../../../../src/features/people/PeoplePage';

// Stand-ins for the dialogs that other features provide: they show what the page hands them.
function StubAddPerson({ initialClusterId, initialFileId, initialFaceId, onClose }: AddPersonDialogMountProps) {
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

Object.assign(peopleMounts, { AddPersonDialog: StubAddPerson, ExportDialog: StubExport });

export const PeopleHarnessPage = () => (
  <div className="bg-background" style={{ height: '100vh', overflow: 'auto' }}>
    <MemoryRouter initialEntries={['/people']}>
      <PeoplePage />
    </MemoryRouter>
  </div>
);
