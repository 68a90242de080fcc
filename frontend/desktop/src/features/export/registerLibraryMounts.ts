// Fills the library page's slots for export, the selection bar, the duplicate
// review, removal and screenshot correction, and the person profile's export
// and selection bar.
import { FindDuplicatesReview } from '../duplicates/FindDuplicatesReview';
import { RemovalMount, ScreenshotCorrectionMount, TrashFailureNotice } from '../duplicates/removal';
import { libraryMounts, type LibraryMounts } from '../library/mounts';
import { peopleMounts } from '../people/mounts';
import { ExportDialogMount, ProfileExportDialogMount } from './ExportDialogMount';
import { SelectionToolbar } from './SelectionToolbar';

const mounts: LibraryMounts = {
  ExportDialog: ExportDialogMount,
  SelectionToolbar,
  DuplicateReview: FindDuplicatesReview,
  Removal: RemovalMount,
  ScreenshotCorrection: ScreenshotCorrectionMount,
  TrashFailureNotice,
};

Object.assign(libraryMounts, mounts);
Object.assign(peopleMounts, { ExportDialog: ProfileExportDialogMount, SelectionToolbar });
