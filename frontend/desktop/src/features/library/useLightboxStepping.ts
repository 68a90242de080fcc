// The open file of the lightbox, by id (the grid may change under it), and its
// steps: past the last loaded file the next page is loaded first, then stepped to.
import { useEffect, useRef } from 'react';

interface SteppingArgs {
  /** Held by the page: whether the lightbox is open also holds reloads back. */
  openId: number | null;
  setOpenId: (id: number | null) => void;
  ids: readonly number[];
  loading: boolean;
  moreAvailable: boolean;
  loadMore: () => void;
}

export function useLightboxStepping({ openId, setOpenId, ids, loading, moreAvailable, loadMore }: SteppingArgs) {
  const index = openId === null ? null : ids.indexOf(openId);
  // The open file left the grid (a filter or mode changed under it): close for real,
  // so reloads are no longer held back.
  useEffect(() => {
    if (index === -1) setOpenId(null);
  }, [index, setOpenId]);

  const stepAfterLoad = useRef(false);
  const prev = () => {
    if (index !== null && index > 0) setOpenId(ids[index - 1]!);
  };
  const next = () => {
    if (index === null || index < 0) return;
    if (index < ids.length - 1) setOpenId(ids[index + 1]!);
    else if (moreAvailable) {
      stepAfterLoad.current = true;
      loadMore();
    }
  };
  useEffect(() => {
    if (!stepAfterLoad.current || index === null || index < 0) return;
    if (index < ids.length - 1) {
      stepAfterLoad.current = false;
      setOpenId(ids[index + 1]!);
    } else if (!loading) stepAfterLoad.current = false;
  }, [ids, index, loading, setOpenId]);

  return {
    index,
    close: () => setOpenId(null),
    prev,
    next,
    keys: (e: KeyboardEvent) => {
      if (e.key === 'ArrowLeft') prev();
      else if (e.key === 'ArrowRight') next();
    },
  };
}
