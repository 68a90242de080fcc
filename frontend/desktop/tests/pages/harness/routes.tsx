// One harness page per route. Later views add theirs here.
import type { ComponentType } from 'react';
import { AiModelsHarnessPage } from './pages/AiModelsPage';
import { CaptionsHarnessPage, ChatHarnessPage } from './pages/ChatPage';
import { CorePage } from './pages/CorePage';
import { HistoryHarnessPage, OlderSyncHarnessPage } from './pages/HistoryPage';
import { IndexingHarnessPage } from './pages/IndexingPage';
import { DevicesHarnessPage } from './pages/DevicesPage';
import { FacesHarnessPage } from './pages/FacesPage';
import { CollectionsHarnessPage, LibraryHarnessPage } from './pages/LibraryPage';
import { LightboxHarnessPage } from './pages/LightboxPage';
import { MapHarnessPage } from './pages/MapPage';
import { PeopleHarnessPage } from './pages/PeoplePage';
import { LibraryToolsPage } from './pages/LibraryToolsPage';
import { PhonesActivityPage, PhonesChecklistPage, PhonesLibraryPage } from './pages/PhonesPage';
import { SettingsHarnessPage } from './pages/SettingsPage';

export const routes: Record<string, ComponentType> = {
  core: CorePage,
  'phones-activity': PhonesActivityPage,
  'phones-library': PhonesLibraryPage,
  'phones-checklist': PhonesChecklistPage,
  library: LibraryHarnessPage,
  collections: CollectionsHarnessPage,
  chat: ChatHarnessPage,
  captions: CaptionsHarnessPage,
  history: HistoryHarnessPage,
  'older-sync': OlderSyncHarnessPage,
  devices: DevicesHarnessPage,
  lightbox: LightboxHarnessPage,
  settings: SettingsHarnessPage,
  people: PeopleHarnessPage,
  'library-tools': LibraryToolsPage,
  faces: FacesHarnessPage,
  indexing: IndexingHarnessPage,
  aimodels: AiModelsHarnessPage,
  map: MapHarnessPage,
};
