import { useState } from 'react';

export type PhotoSelection = ReturnType<typeof usePhotoSelection>;

/** Photos ticked for export; starting or ending a selection starts from none. */
export function usePhotoSelection() {
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<number>>(new Set());

  const toggle = (id: number) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const clear = () => setSelected(new Set());
  const begin = () => {
    clear();
    setSelecting(true);
  };
  const end = () => {
    setSelecting(false);
    clear();
  };

  return { selecting, selected, toggle, clear, begin, end };
}
