// The export, selection and duplicate slots these views share.
import '../features/export/registerLibraryMounts';
export { PeoplePage } from '../features/people/PeoplePage';
