// The pages of the router, each its own chunk, fetched on first use.
import type { ComponentType } from 'react';
import { PageLoading, lazyView, type LazyView } from './components/lazyView';

const page = <P extends object>(name: string, load: () => Promise<ComponentType<P>>) =>
  lazyView(load, { name, fallback: <PageLoading /> });

export const ActivityPage = page('ActivityPage', () => import('./features/activity/ActivityPage').then((m) => m.ActivityPage));
export const SyncHistoryPage = page('SyncHistoryPage', () => import('./features/sync/SyncHistoryPage').then((m) => m.SyncHistoryPage));
export const DevicesPage = page('DevicesPage', () => import('./features/devices/DevicesPage').then((m) => m.DevicesPage));
export const LibraryPage = page('LibraryPage', () => import('./features/library/LibraryPage').then((m) => m.LibraryPage));
export const ChatPage = page('ChatPage', () => import('./features/chat/ChatPage').then((m) => m.ChatPage));
export const PeoplePage = page('PeoplePage', () => import('./features/people/PeoplePage').then((m) => m.PeoplePage));
export const MapPage = page('MapPage', () => import('./features/map/MapPage').then((m) => m.MapPage));
export const CollectionsPage = page('CollectionsPage', () => import('./features/collections/CollectionsPage').then((m) => m.CollectionsPage));
export const SyncPage = page('SyncPage', () => import('./features/sync/SyncPage').then((m) => m.SyncPage));
export const SettingsPage = page('SettingsPage', () => import('./features/settings/SettingsPage').then((m) => m.SettingsPage));

/** Path segment (as the router matches it) to page; "" is the index route. */
export const ROUTE_PAGES: Readonly<Record<string, LazyView<object>>> = {
  '': ActivityPage,
  activity: ActivityPage,
  'sync-history': SyncHistoryPage,
  devices: DevicesPage,
  library: LibraryPage,
  chat: ChatPage,
  people: PeoplePage,
  map: MapPage,
  collections: CollectionsPage,
  sync: SyncPage,
  settings: SettingsPage,
};

/** The page a location path opens, if any (the router has no fallback route). */
export function pageForPath(pathname: string): LazyView<object> | undefined {
  const trimmed = pathname.replace(/^\/+|\/+$/g, '');
  return Object.hasOwn(ROUTE_PAGES, trimmed) ? ROUTE_PAGES[trimmed] : undefined;
}

/** Fetches the code of the page at this path while something else (the startup gate) runs. */
export function preloadRoute(pathname: string): void {
  void pageForPath(pathname)?.preload();
}
