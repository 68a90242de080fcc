// Work the user started that must outlive the view it was started from: a library-wide
// job, an edit of a record that a list shows. It is keyed by what it works on, so any
// view of that key reads its busy state and failure, a second start while it runs is
// refused, and its result is told to the view of the key that is shown, or, when none
// is, said app-wide and kept for the next view of the key.
import { useCallback, useEffect, useRef, useSyncExternalStore } from 'react';
import { errorText } from './errorText';

/** The keys of work that outlives its view: one per job, so every view of a job finds its run. */
export const SHARED_WORK = {
  reindexLibrary: 'library:reindex',
  rebuildThumbnails: 'library:thumbnails',
  retryFailed: 'library:retry-failed',
  captions: 'library:captions',
  cityNames: 'map:city-names',
  regroupFaces: 'people:regroup',
  mediaMigration: 'developer:media-migration',
  thumbnailCheck: 'developer:thumbnail-check',
  thumbnailCleanup: 'developer:thumbnail-cleanup',
  historyCleanup: 'developer:history-cleanup',
  serverReset: 'developer:server-reset',
  phoneAction: 'devices:phone-action',
  advancedModelSwitch: 'models:advanced-switch',
  advancedModelLoad: 'models:advanced-load',
  advancedModelPull: 'models:advanced-pull',
  computerSyncResume: 'computer-sync:resume',
  computerSyncRole: 'computer-sync:role',
  computerSyncRescan: 'computer-sync:rescan',
  computerSyncPromotion: 'computer-sync:promotion',
  localChangesRestore: 'computer-sync:local-restore',
  localChangesRemove: 'computer-sync:local-remove',
  addFolder: 'storage:add-folder',
  folderEdit: 'storage:folder-edit',
  syncFolderPrepare: 'storage:sync-folder-prepare',
  deleteModelFiles: 'models:delete-files',
} as const;

/** A job of the table, or an edit of one record: a person (`people:profile:<id>:<edit>`), a face group, a new person. */
export type SharedKey =
  | (typeof SHARED_WORK)[keyof typeof SHARED_WORK]
  | `people:profile:${string}`
  | `people:group:${string}`
  | 'people:new-person';

/** What a finished run tells: a catalogue text (its key names the namespace) or a text as it is. */
export type Said = { key: string; values?: Record<string, string | number> } | { text: string };

/** A run's result as told: what to say and whether it is a failure. */
export interface Told {
  said: Said;
  failed: boolean;
  /** The work's value, for a view that shows more of it than the text (absent on a failure). */
  value?: unknown;
}

interface SharedState {
  /** A run of this key is out. */
  busy: boolean;
  /** The last run's failure, described for the place the user acted; null after a success. */
  error: string | null;
}

export interface SharedOutcome<T> {
  /** Applies the value to shared data; runs whether or not a view of the key is shown. */
  apply?: (value: T) => void;
  /** What to tell of the value; null says nothing. */
  tell?: (value: T) => Said | null;
  /** The starting view's own follow-up (close a dialog, leave a mode): only while it is still shown. */
  ok?: (value: T) => void;
  /** The starting view's own handling of a failure's short text; same condition as `ok`. */
  fail?: (text: string, error: unknown) => void;
  /** This run's failure text, in place of the view's `describe` (a run of its own words). */
  describe?: (reason: string, error: unknown) => string;
}

type Work<T> = (signal: AbortSignal) => Promise<T>;

interface Entry extends SharedState {
  controller: AbortController | null;
  /** A result told while no view of the key was shown; the next one to mount takes it. */
  unseen: Told | null;
}

interface View {
  take: (told: Told) => void;
}

const IDLE: Entry = { busy: false, error: null, controller: null, unseen: null };
const entries = new Map<string, Entry>();
const views = new Map<string, View[]>();
const listeners = new Set<() => void>();
let teller: ((told: Told) => void) | null = null;
let untold: Told[] = [];

function entryOf(key: string): Entry {
  return entries.get(key) ?? IDLE;
}

// Each change replaces the key's entry, so a reader holding the old one sees it changed.
function update(key: string, change: Partial<Entry>): void {
  const next = { ...entryOf(key), ...change };
  if (!next.busy && next.error === null && next.unseen === null) entries.delete(key);
  else entries.set(key, next);
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function sayAppWide(told: Told): void {
  if (teller) teller(told);
  else untold.push(told);
}

function tell(key: string, told: Told): void {
  const shown = views.get(key) ?? [];
  const newest = shown[shown.length - 1];
  if (newest) {
    newest.take(told);
    return;
  }
  update(key, { unseen: told });
  sayAppWide(told);
}

/**
 * The app's way of saying a result whose view is gone (the frame installs it once);
 * results told before it was installed are said at once. Answers its removal.
 */
export function setAppWideTeller(say: (told: Told) => void): () => void {
  teller = say;
  const waiting = untold;
  untold = [];
  for (const told of waiting) say(told);
  return () => {
    if (teller === say) teller = null;
  };
}

/** Resolves once no run whose key starts with `prefix` is out: a read after it sees their changes. */
export function sharedRunsSettled(prefix: string): Promise<void> {
  const running = () => [...entries].some(([key, e]) => key.startsWith(prefix) && e.busy);
  if (!running()) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = subscribe(() => {
      if (running()) return;
      stop();
      resolve();
    });
  });
}

/**
 * Runs `work` under `key` unless a run of it is out (then answers false and starts
 * nothing). The work is not ended by any view's unmount.
 * Success applies the value and tells it; a failure is kept as the key's error
 * (through `describe`) and told. Answers true when the work succeeded.
 */
export async function runShared<T>(
  key: SharedKey,
  what: string,
  work: Work<T>,
  outcome: SharedOutcome<T> = {},
  describe: (reason: string) => string = (reason) => reason,
): Promise<boolean> {
  if (entryOf(key).busy) return false;
  const controller = new AbortController();
  update(key, { busy: true, error: null, controller, unseen: null });
  let value: T;
  try {
    value = await work(controller.signal);
  } catch (e) {
    console.warn(what, e instanceof Error ? e.message : String(e));
    // Ended by the tests' reset: nothing to tell.
    if (controller.signal.aborted) {
      update(key, { busy: false, controller: null });
      return false;
    }
    const reason = errorText(e);
    const text = outcome.describe ? outcome.describe(reason, e) : describe(reason);
    update(key, { busy: false, error: text, controller: null });
    outcome.fail?.(reason, e);
    tell(key, { said: { text }, failed: true });
    return false;
  }
  update(key, { busy: false, controller: null });
  outcome.apply?.(value);
  outcome.ok?.(value);
  const said = outcome.tell?.(value) ?? null;
  if (said !== null) tell(key, { said, failed: false, value });
  return true;
}

export interface SharedActionOptions {
  /** Turns the failure's short text into what the view shows. */
  describe?: (reason: string) => string;
  /** Takes the key's results while this view is shown, and the one told while none was. */
  onTold?: (told: Told) => void;
}

/**
 * A view of the keyed work: its busy state and failure, whichever view
 * started it; `run` refuses a second start while one runs anywhere in the app.
 */
export function useSharedAction(key: SharedKey, what: string, options: SharedActionOptions = {}) {
  const entry = useSyncExternalStore(subscribe, () => entryOf(key));
  const describe = useRef(options.describe);
  describe.current = options.describe;
  const onTold = useRef(options.onTold);
  onTold.current = options.onTold;
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  useEffect(() => {
    const view: View = { take: (told) => onTold.current?.(told) };
    views.set(key, [...(views.get(key) ?? []), view]);
    const unseen = entryOf(key).unseen;
    if (unseen !== null) {
      update(key, { unseen: null });
      view.take(unseen);
    }
    return () => {
      const left = (views.get(key) ?? []).filter((v) => v !== view);
      if (left.length > 0) {
        views.set(key, left);
        return;
      }
      views.delete(key);
      // A failure the user saw where they acted goes with the last view of it.
      const e = entryOf(key);
      if (e.error !== null && e.unseen === null && !e.busy) update(key, { error: null });
    };
  }, [key]);

  const run = useCallback(
    <T>(work: Work<T>, { ok, fail, ...shared }: SharedOutcome<T> = {}) =>
      runShared(
        key,
        what,
        work,
        {
          ...shared,
          ok: (value) => {
            if (shown.current) ok?.(value);
          },
          fail: (text, error) => {
            if (shown.current) fail?.(text, error);
          },
        },
        (reason) => (describe.current ? describe.current(reason) : reason),
      ),
    [key, what],
  );
  const clearError = useCallback(() => {
    if (entryOf(key).error !== null) update(key, { error: null });
  }, [key]);

  /** Replaces the failure shown (a check of the view's own that refused). */
  const setError = useCallback((text: string | null) => update(key, { error: text }), [key]);

  return { busy: entry.busy, error: entry.error, run, clearError, setError };
}

/** Forgets every key's state and the app-wide teller (tests start from nothing). */
export function resetSharedActionsForTests(): void {
  for (const e of entries.values()) e.controller?.abort();
  entries.clear();
  views.clear();
  teller = null;
  untold = [];
  for (const listener of [...listeners]) listener();
}
