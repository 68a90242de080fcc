import type { ExportDialogMountProps } from '../library/mounts';
import type { MapExportDialogMountProps } from '../map/mounts';
import type { ProfileExportDialogMountProps } from '../people/mounts';
import { LibraryExportDialog, type ExportDialogMemory } from './LibraryExportDialog';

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
