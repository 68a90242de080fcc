// Where the export feature plugs into the places map: its dialog and selection
// toolbar. Kept apart from the map's own code so that filling a slot pulls none of it in.
import type { ComponentType } from 'react';

export interface MapFileSummary {
  id: number;
  filename: string;
  takenAt: number | null;
  ingestedAt: number | null;
  mimeType?: string;
}

export interface MapExportDialogMountProps {
  source: 'library';
  fileIds: readonly number[];
  files: readonly MapFileSummary[];
  onClose: () => void;
}

export interface MapSelectionToolbarMountProps {
  count: number;
  actions: readonly { id: 'export-selected'; label: string; variant: 'primary'; onClick: () => void }[];
  clearLabel: string;
  onClear: () => void;
}

export interface MapMounts {
  ExportDialog?: ComponentType<MapExportDialogMountProps>;
  SelectionToolbar?: ComponentType<MapSelectionToolbarMountProps>;
}

/** Filled in by the features that provide each slot; an empty slot hides its entries. */
export const mapMounts: MapMounts = {};
