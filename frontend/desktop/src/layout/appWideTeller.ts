// Says the result of work whose view is gone (a job started in a tab the user left, an
// edit of a panel that closed) in the frame's notice list, wherever the user is now, titled
// with its job. A notice never takes the focus: a box that did would take the next word
// the user types, and several results at once would queue as many boxes.
import { useEffect } from 'react';
import { create } from 'zustand';
import { setAppWideTeller, type Told } from '../api/sharedAction';

/** One told result, kept as told so it is worded when drawn, in the window's language then. */
export interface Notice {
  id: number;
  told: Told;
}

let nextId = 1;

export const useNotices = create<{ notices: Notice[] }>(() => ({ notices: [] }));

/** Adds the result to the notice list, newest last. */
export function sayAppWide(told: Told): void {
  const notice = { id: nextId++, told };
  useNotices.setState((s) => ({ notices: [...s.notices, notice] }));
}

export function dismissNotice(id: number): void {
  useNotices.setState((s) => ({ notices: s.notices.filter((n) => n.id !== id) }));
}

/** Installed once by the frame, which draws the list. */
export function useAppWideTeller(): void {
  useEffect(() => setAppWideTeller(sayAppWide), []);
}

/** Forgets every notice (tests start from nothing). */
export function resetNoticesForTests(): void {
  useNotices.setState({ notices: [] });
}
