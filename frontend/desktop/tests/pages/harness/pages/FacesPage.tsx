import { useState } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { AddPersonDialog } from '../../../../src/features/people/AddPersonDialog';
import { FaceSearchDialog } from '../../../../src/features/people/FaceSearchDialog';
import { GroupPhotoDialog } from '../../../../src/features/people/GroupPhotoDialog';
import { peopleMounts } from '../../../../src/features/people/mounts';
import { PeoplePage } from '../../../../src/features/people/PeoplePage';

// The People page with the real face dialogs; the people harness puts a stand-in
// into the add-person slot when its module loads, so they go back in here.
export function FacesHarnessPage() {
  useState(() => Object.assign(peopleMounts, { AddPersonDialog, GroupPhotoDialog, FaceSearchDialog }));
  return (
    <div className="bg-background" style={{ height: '100vh', overflow: 'auto' }}>
      <MemoryRouter initialEntries={['/people']}>
        <PeoplePage />
      </MemoryRouter>
    </div>
  );
}
