// The tiles chosen for an action: selection mode, toggles and Shift ranges;
// any filter or query change (`resetKey`) starts it over.
import { useEffect, useMemo, useState } from 'react';
import { EMPTY_SELECTION, selectAll, toggleAt, type SelectionState } from './selection';

export function useTileSelection(ids: readonly number[], resetKey: string) {
  const [selection, setSelection] = useState<SelectionState>(EMPTY_SELECTION);
  const [mode, setMode] = useState(false);

  useEffect(() => {
    setSelection(EMPTY_SELECTION);
    setMode(false);
  }, [resetKey]);

  const selected = selection.selected;
  const selectedSet = useMemo(() => new Set(selected), [selected]);

  return {
    selected,
    selectedSet,
    mode,
    /** Selection mode is on, or something is selected. */
    active: mode || selected.length > 0,
    start: () => setMode(true),
    toggle: (index: number, range: boolean) => setSelection((s) => toggleAt(s, ids, index, range)),
    selectAll: () => setSelection(selectAll(ids)),
    clear: () => setSelection(EMPTY_SELECTION),
    cancel: () => {
      setSelection(EMPTY_SELECTION);
      setMode(false);
    },
    /** These ids leave the selection (exported or removed). */
    drop: (ids: readonly number[]) => {
      const gone = new Set(ids);
      setSelection((s) => ({ ...s, selected: s.selected.filter((id) => !gone.has(id)) }));
    },
  };
}

export type TileSelection = ReturnType<typeof useTileSelection>;
