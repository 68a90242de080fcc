import type { ExportDialogMountProps } from '../library/mounts';
import { LibraryExportDialog } from './LibraryExportDialog';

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
    />
  );
}
