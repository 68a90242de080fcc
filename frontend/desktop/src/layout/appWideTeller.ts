// Says the result of work whose view is gone (a job started in a tab the user left, an
// edit of a panel that closed) in the frame's notice list, wherever the user is now, titled
// with its job. A notice never takes the focus: a box that did would take the next word
// the user types, and several results at once would queue as many boxes.
import { useEffect } from 'react';
import { create } from 'zustand';
import { failureOf, keepTold, readSession, setAppWideTeller, toldFromKept, writeSession, type Told, type Words } from '../api/sharedAction';

/** One told result, kept as told so it is worded when drawn, in the window's language then. */
export interface Notice {
  id: number;
  told: Told;
}

// Kept for the session, so a reload of the page still shows what the user has not dismissed.
const STORE = 'tovrin.notices.v1';

function restore(): Notice[] {
  const kept = readSession(STORE);
  if (!Array.isArray(kept)) return [];
  return kept.map(toldFromKept).flatMap((told, i) => (told === null ? [] : [{ id: i + 1, told }]));
}

const restored = restore();
let nextId = restored.length + 1;

export const useNotices = create<{ notices: Notice[] }>(() => ({ notices: restored }));

useNotices.subscribe((s, was) => {
  if (s.notices !== was.notices) writeSession(STORE, s.notices.length > 0 ? s.notices.map((n) => keepTold(n.told)) : null);
});

/** Adds the result to the notice list, newest last. */
export function sayAppWide(told: Told): void {
  const notice = { id: nextId++, told };
  useNotices.setState((s) => ({ notices: [...s.notices, notice] }));
}

export function dismissNotice(id: number): void {
  useNotices.setState((s) => ({ notices: s.notices.filter((n) => n.id !== id) }));
}

export function dismissAllNotices(): void {
  useNotices.setState({ notices: [] });
}

/** A later success of the same work and job: its failure is over. */
function retire(key: string, job: Words): void {
  const failed = failureOf(key, job);
  const over = (n: Notice) => failed(n.told);
  if (useNotices.getState().notices.some(over)) useNotices.setState((s) => ({ notices: s.notices.filter((n) => !over(n)) }));
}

/** Installed once by the frame, which draws the list. */
export function useAppWideTeller(): void {
  useEffect(() => setAppWideTeller(sayAppWide, retire), []);
}

/** Forgets every notice (tests start from nothing). */
export function resetNoticesForTests(): void {
  useNotices.setState({ notices: [] });
}
