// Fills the library page's slots for export, the selection bar, the duplicate
// review, removal and screenshot correction, and the export and selection bar
// of the person profile and the places map.
import { RemovalMount, ScreenshotCorrectionMount, TrashFailureNotice } from '../duplicates/removal';
import { libraryMounts, type LibraryMounts } from '../library/mounts';
import { mapMounts } from '../map/mounts';
import { peopleMounts } from '../people/mounts';
import { lazyView } from '../../components/lazyView';
import { SelectionToolbar } from './SelectionToolbar';

// The dialogs load on first use; the three export mounts share one chunk.
const exportDialogs = () => import('./ExportDialogMount');
const ExportDialogMount = lazyView(() => exportDialogs().then((m) => m.ExportDialogMount), { name: 'ExportDialogMount' });
const ProfileExportDialogMount = lazyView(() => exportDialogs().then((m) => m.ProfileExportDialogMount), { name: 'ProfileExportDialogMount' });
const MapExportDialogMount = lazyView(() => exportDialogs().then((m) => m.MapExportDialogMount), { name: 'MapExportDialogMount' });
const FindDuplicatesReview = lazyView(() => import('../duplicates/FindDuplicatesReview').then((m) => m.FindDuplicatesReview), {
  name: 'FindDuplicatesReview',
});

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
