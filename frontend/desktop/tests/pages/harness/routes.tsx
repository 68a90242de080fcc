// One harness page per route. Later views add theirs here.
import type { ComponentType } from 'react';
import { CaptionsHarnessPage, ChatHarnessPage } from './pages/ChatPage';
import { CorePage } from './pages/CorePage';
import { HistoryHarnessPage, OlderSyncHarnessPage } from './pages/HistoryPage';
import { DevicesHarnessPage } from './pages/DevicesPage';
import { CollectionsHarnessPage, LibraryBarePage, LibraryHarnessPage } from './pages/LibraryPage';
import { LightboxHarnessPage } from './pages/LightboxPage';
import { MapHarnessPage } from './pages/MapPage';
import { PeopleHarnessPage } from './pages/PeoplePage';
import { PhonesActivityPage, PhonesChecklistPage, PhonesLibraryPage } from './pages/PhonesPage';
import { SettingsHarnessPage } from './pages/SettingsPage';

export const routes: Record<string, ComponentType> = {
  core: CorePage,
  'phones-activity': PhonesActivityPage,
  'phones-library': PhonesLibraryPage,
  'phones-checklist': PhonesChecklistPage,
  library: LibraryHarnessPage,
  'library-bare': LibraryBarePage,
  collections: CollectionsHarnessPage,
  chat: ChatHarnessPage,
  captions: CaptionsHarnessPage,
  history: HistoryHarnessPage,
  'older-sync': OlderSyncHarnessPage,
  devices: DevicesHarnessPage,
  lightbox: LightboxHarnessPage,
  settings: SettingsHarnessPage,
  people: PeopleHarnessPage,
  map: MapHarnessPage,
};
