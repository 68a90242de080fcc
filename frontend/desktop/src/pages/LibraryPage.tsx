export { LibraryPage } from '../features/library/LibraryPage';
