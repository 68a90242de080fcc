export { CollectionsPage } from '../features/collections/CollectionsPage';
