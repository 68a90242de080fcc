import type { GridItem } from '../library/gridItem';
import { LibraryExportDialog, type ExportDialogMemory } from './LibraryExportDialog';

export interface ExportDialogMountProps {
  source: 'library';
  fileIds: readonly number[];
  files: readonly GridItem[];
  searchQuery: string;
  onClose: () => void;
  /** The ids that were written; they leave the selection. */
  onExported: (ids: readonly number[]) => void;
}

/** A file of a person's profile, as its export names it. */
export interface ProfileFileSummary {
  id: number;
  filename: string;
  takenAt: number | null;
  ingestedAt: number | null;
  mimeType: string | null;
  deviceId: string | undefined;
}

export interface ProfileExportDialogMountProps {
  source: 'profile';
  fileIds: readonly number[];
  files: readonly ProfileFileSummary[];
  personName: string;
  onClose: () => void;
}

/** A file taken at a place of the map, as its export names it. */
export interface MapFileSummary {
  id: number;
  filename: string;
  takenAt: number | null;
  ingestedAt: number | null;
  mimeType?: string;
  deviceId: string | undefined;
}

export interface MapExportDialogMountProps {
  source: 'library';
  fileIds: readonly number[];
  files: readonly MapFileSummary[];
  onClose: () => void;
}

// The page mounts a dialog per request; the layout and the folder carry over through this.
const memory: ExportDialogMemory = { state: null };

/** The library page mounts the dialog per request; it is open for as long as it is mounted. */
export function ExportDialogMount({ source, fileIds, files, searchQuery, onClose, onExported }: ExportDialogMountProps) {
  return (
    <LibraryExportDialog
      open
      source={source}
      fileIds={fileIds}
      files={files}
      searchQuery={searchQuery}
      onClose={onClose}
      onExported={() => onExported(fileIds)}
      memory={memory}
    />
  );
}

const profileMemory: ExportDialogMemory = { state: null };

/** The person profile's export: the same dialog, named after the person. */
export function ProfileExportDialogMount({ fileIds, files, personName, onClose }: ProfileExportDialogMountProps) {
  return (
    <LibraryExportDialog
      open
      source="profile"
      fileIds={fileIds}
      files={files.map((f) => ({ ...f, mimeType: f.mimeType ?? '' }))}
      profileName={personName}
      onClose={onClose}
      memory={profileMemory}
    />
  );
}

const mapMemory: ExportDialogMemory = { state: null };

/** The places map's export of the files taken at one place. */
export function MapExportDialogMount({ fileIds, files, onClose }: MapExportDialogMountProps) {
  return (
    <LibraryExportDialog
      open
      source="library"
      fileIds={fileIds}
      files={files.map((f) => ({ ...f, mimeType: f.mimeType ?? '' }))}
      onClose={onClose}
      memory={mapMemory}
    />
  );
}
