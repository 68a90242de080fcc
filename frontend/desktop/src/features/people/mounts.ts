// Where the dialogs that other features provide plug into the People views:
// the add-person, group-photo and face-search dialogs, the export dialog and
// the selection toolbar. An empty slot hides every entry that needs it.
import type { ComponentType } from 'react';
import type { PersonProfile } from '../../api/records';
import type { ClusterId } from './model';
import { lazyView } from '../../components/lazyView';

export interface AddPersonDialogMountProps {
  /** A face chosen in face search. */
  initialFace?: unknown;
  initialFileId?: number;
  initialFaceId?: ClusterId;
  initialClusterId?: ClusterId;
  profiles: readonly PersonProfile[];
  onClose: () => void;
  onCreated: (profile: PersonProfile, extra?: { namedClusterId?: ClusterId }) => void;
}

export interface GroupPhotoDialogMountProps {
  clusterId: ClusterId;
  fileId: number;
  groupFaceId: ClusterId;
  profiles: readonly PersonProfile[];
  onClose: () => void;
  onNamed: (profile: PersonProfile) => void;
  onProfileCreated: (profile: PersonProfile) => void;
  onRemoved: () => void;
}

export interface FaceSearchDialogMountProps {
  onClose: () => void;
  onSaveProfile: (face: unknown) => void;
}

export interface ProfileFileSummary {
  id: number;
  filename: string;
  takenAt: number | null;
  ingestedAt: number | null;
  mimeType: string | null;
}

export interface ProfileExportDialogMountProps {
  source: 'profile';
  fileIds: readonly number[];
  files: readonly ProfileFileSummary[];
  personName: string;
  onClose: () => void;
}

export interface ProfileSelectionToolbarMountProps {
  count: number;
  actions: readonly { id: 'export-selected'; label: string; variant: 'primary'; onClick: () => void }[];
  clearLabel: string;
  onClear: () => void;
}

export interface PeopleMounts {
  AddPersonDialog?: ComponentType<AddPersonDialogMountProps>;
  GroupPhotoDialog?: ComponentType<GroupPhotoDialogMountProps>;
  FaceSearchDialog?: ComponentType<FaceSearchDialogMountProps>;
  ExportDialog?: ComponentType<ProfileExportDialogMountProps>;
  SelectionToolbar?: ComponentType<ProfileSelectionToolbarMountProps>;
}

/** Filled in by the features that provide each slot. */
export const peopleMounts: PeopleMounts = {};

// Slots filled by the face dialogs.
peopleMounts.AddPersonDialog = lazyView(() => import('./AddPersonDialog').then((m) => m.AddPersonDialog), { name: 'AddPersonDialog' });
peopleMounts.GroupPhotoDialog = lazyView(() => import('./GroupPhotoDialog').then((m) => m.GroupPhotoDialog), { name: 'GroupPhotoDialog' });
peopleMounts.FaceSearchDialog = lazyView(() => import('./FaceSearchDialog').then((m) => m.FaceSearchDialog), { name: 'FaceSearchDialog' });
