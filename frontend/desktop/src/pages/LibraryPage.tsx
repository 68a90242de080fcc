// The export, selection and duplicate slots these views share.
import '../features/export/registerLibraryMounts';
export { LibraryPage } from '../features/library/LibraryPage';
