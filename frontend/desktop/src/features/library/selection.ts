// Tile selection: toggles, Shift ranges from the anchor, and the context menu's targets.

export interface SelectionState {
  /** In the order the tiles were selected; export keeps this order. */
  selected: readonly number[];
  anchor: number | null;
}

export const EMPTY_SELECTION: SelectionState = { selected: [], anchor: null };

export function toggleAt(state: SelectionState, ids: readonly number[], index: number, range: boolean): SelectionState {
  const id = ids[index];
  if (id === undefined) return state;
  if (range && state.anchor !== null && state.anchor < ids.length) {
    const [from, to] = state.anchor <= index ? [state.anchor, index] : [index, state.anchor];
    const have = new Set(state.selected);
    const added = ids.slice(from, to + 1).filter((x) => !have.has(x));
    return { selected: [...state.selected, ...added], anchor: index };
  }
  const selected = state.selected.includes(id) ? state.selected.filter((x) => x !== id) : [...state.selected, id];
  return { selected, anchor: index };
}

export function selectAll(ids: readonly number[]): SelectionState {
  return { selected: [...ids], anchor: ids.length > 0 ? ids.length - 1 : null };
}

/** All selected tiles when the clicked one is among several selected, else the clicked one. */
export function contextTargets(selected: readonly number[], clicked: number): number[] {
  return selected.includes(clicked) && selected.length > 1 ? [...selected] : [clicked];
}
