// The open file of the lightbox, by id (the grid may change under it), and its
// steps: past the last loaded file the next page is loaded first, then stepped to.
import { useEffect, useRef, useState } from 'react';

interface SteppingArgs {
  /** Held by the page: whether the lightbox is open also holds reloads back. */
  openId: number | null;
  setOpenId: (id: number | null) => void;
  ids: readonly number[];
  loading: boolean;
  moreAvailable: boolean;
  loadMore: () => void;
  /** Why the last request for the next page failed; null when it did not. */
  moreError: string | null;
}

/** A step past the last loaded file that could not be made: said in the lightbox, with its retry. */
export interface PastEndFailure {
  error: string;
  retry: () => void;
}

export function useLightboxStepping({ openId, setOpenId, ids, loading, moreAvailable, loadMore, moreError }: SteppingArgs) {
  const index = openId === null ? null : ids.indexOf(openId);
  // The user asked to step past the last loaded file of this one: a failed page is then said here.
  const [askedPast, setAskedPast] = useState<number | null>(null);
  // The open file left the grid (a filter or mode changed under it): close for real,
  // so reloads are no longer held back.
  useEffect(() => {
    if (index === -1) setOpenId(null);
  }, [index, setOpenId]);

  const stepAfterLoad = useRef(false);
  const prev = () => {
    if (index !== null && index > 0) {
      setAskedPast(null);
      setOpenId(ids[index - 1]!);
    }
  };
  const loadThenStep = () => {
    stepAfterLoad.current = true;
    loadMore();
  };
  const next = () => {
    if (index === null || index < 0) return;
    if (index < ids.length - 1) setOpenId(ids[index + 1]!);
    else if (moreAvailable) {
      setAskedPast(openId);
      // After a refused page a held key would ask once per repeat: the retry is the notice's button.
      if (moreError === null) loadThenStep();
    }
  };
  const atEnd = index !== null && index >= 0 && index === ids.length - 1;
  const pastEndFailure: PastEndFailure | null =
    askedPast !== null && askedPast === openId && atEnd && moreAvailable && moreError !== null && !loading
      ? { error: moreError, retry: loadThenStep }
      : null;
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
    pastEndFailure,
    keys: (e: KeyboardEvent) => {
      if (e.key === 'ArrowLeft') prev();
      else if (e.key === 'ArrowRight') next();
    },
  };
}
