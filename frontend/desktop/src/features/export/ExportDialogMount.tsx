import type { ExportDialogMountProps } from '../library/mounts';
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
