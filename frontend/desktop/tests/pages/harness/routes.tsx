// One harness page per route. Later views add theirs here.
import type { ComponentType } from 'react';
import { CorePage } from './pages/CorePage';
import { CollectionsHarnessPage, LibraryBarePage, LibraryHarnessPage } from './pages/LibraryPage';
import { LibraryToolsPage } from './pages/LibraryToolsPage';
import { PhonesActivityPage, PhonesChecklistPage, PhonesLibraryPage } from './pages/PhonesPage';

export const routes: Record<string, ComponentType> = {
  core: CorePage,
  'phones-activity': PhonesActivityPage,
  'phones-library': PhonesLibraryPage,
  'phones-checklist': PhonesChecklistPage,
  library: LibraryHarnessPage,
  'library-bare': LibraryBarePage,
  collections: CollectionsHarnessPage,
  'library-tools': LibraryToolsPage,
};
