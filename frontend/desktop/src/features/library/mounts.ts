// Where the lightbox, editor entries, export, duplicate review, removal and
// screenshot correction plug into the library page. An empty slot hides
// every entry that needs it.
import type { ComponentType } from 'react';
import type { GridItem } from './gridItem';
import { lazyView } from '../../components/lazyView';
import { EditorEntries } from '../editors/EditorEntries';

export interface LightboxMountProps {
  files: readonly GridItem[];
  index: number;
  onClose: () => void;
  onPrev: () => void;
  onNext: () => void;
  gemmaEnabled: boolean;
  /** More files follow the loaded ones: Next stays on at the last loaded file. */
  hasMore?: boolean;
}

export interface ExportDialogMountProps {
  source: 'library';
  fileIds: readonly number[];
  files: readonly GridItem[];
  searchQuery: string;
  onClose: () => void;
  /** The ids that were written; they leave the selection. */
  onExported: (ids: readonly number[]) => void;
}

export interface SelectionToolbarAction {
  id: 'export' | 'delete';
  label: string;
  variant: 'primary' | 'danger';
  onClick: () => void;
}

export interface SelectionToolbarMountProps {
  count: number;
  actions: readonly SelectionToolbarAction[];
  clearLabel: string;
  onClear: () => void;
}

export interface EditorEntriesMountProps {
  file: GridItem;
  kind: 'photo' | 'video';
  closeMenu: () => void;
}

export interface DuplicateReviewMountProps {
  deviceId?: string;
  deviceName?: string;
  onClose: () => void;
}

export interface RemovalMountProps {
  /** The files to move to the trash; the slot asks first and reports what failed. */
  ids: readonly number[];
  onDone: (outcome: { removedIds: readonly number[] }) => void;
}

export interface ScreenshotCorrectionMountProps {
  ids: readonly number[];
  isScreenshot: boolean;
  /** ok is false when the server did not take the correction (the slot has said so). */
  onDone: (outcome: { ok: boolean }) => void;
}

export interface LibraryMounts {
  Lightbox?: ComponentType<LightboxMountProps>;
  ExportDialog?: ComponentType<ExportDialogMountProps>;
  SelectionToolbar?: ComponentType<SelectionToolbarMountProps>;
  EditorEntries?: ComponentType<EditorEntriesMountProps>;
  DuplicateReview?: ComponentType<DuplicateReviewMountProps>;
  Removal?: ComponentType<RemovalMountProps>;
  ScreenshotCorrection?: ComponentType<ScreenshotCorrectionMountProps>;
  /** First of the page's notices: files that left the library but not for the trash. */
  TrashFailureNotice?: ComponentType;
}

/** Filled in by the features that provide each slot. */
export const libraryMounts: LibraryMounts = {};

// Slots filled by the lightbox and the editor entries.
libraryMounts.Lightbox = lazyView(() => import('../lightbox/Lightbox').then((m) => m.Lightbox), { name: 'Lightbox' });
// The menu's own entries: they must be there the moment the menu opens.
libraryMounts.EditorEntries = EditorEntries;
