// The export, selection and duplicate slots these views share.
import '../features/export/registerLibraryMounts';
export { MapPage } from '../features/map/MapPage';
