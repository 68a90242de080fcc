// Views are rendered here without the start that brings the pages' texts: bring them first.
import { loadPageCatalogues } from '../../src/i18n';

await loadPageCatalogues();
