// Fills the library page's slots for export, the selection bar, the duplicate
// review, removal and screenshot correction, and the export and selection bar
// of the person profile and the places map.
import { FindDuplicatesReview } from '../duplicates/FindDuplicatesReview';
import { RemovalMount, ScreenshotCorrectionMount, TrashFailureNotice } from '../duplicates/removal';
import { libraryMounts, type LibraryMounts } from '../library/mounts';
import { mapMounts } from '../map/MapParts';
import { peopleMounts } from '../people/mounts';
import { ExportDialogMount, MapExportDialogMount, ProfileExportDialogMount } from './ExportDialogMount';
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
Object.assign(mapMounts, { ExportDialog: MapExportDialogMount, SelectionToolbar });
