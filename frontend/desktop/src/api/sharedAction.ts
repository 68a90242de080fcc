// Work the user started that must outlive the view it was started from: a library-wide
// job, an edit of a record that a list shows. It is keyed by what it works on, so any
// view of that key reads its busy state and failure, a second start while it runs is
// refused, and its result is told to the view of the key that shows results, or, when none
// is mounted, said app-wide and kept for the next view that shows it. A view that only
// reads the busy state never takes a result: the default is that the result is said.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { errorReason, errorText, KeptReason, type Reason } from './errorText';
import { isPlainObject } from './records';
import i18n from '../i18n';

/**
 * A catalogue text: its key names the namespace, so it can be said anywhere and in any language later.
 * A value may itself be a catalogue text (an editor's description), worded when shown.
 */
export interface Words {
  key: string;
  values?: Record<string, string | number | Words>;
}

/**
 * What a finished run tells: a catalogue text, a text as it is, an error's reason, or a
 * failure: the job's words and the reason. Each is made into text when it is shown.
 */
export type Said = Words | { text: string } | { error: unknown } | { failed: Words; reason: Said };

/** A key of the table or of a record's work, and the words that name its job. */
export interface SharedWork {
  readonly id: SharedKey;
  /** What the work is, said as the title of a told result and before a failure's reason. */
  readonly job: Words;
}

/** The jobs: one key per job, so every view of a job finds its run. Each names its job. */
export const SHARED_WORK = {
  reindexLibrary: { id: 'library:reindex', job: { key: 'common:work.reindexLibrary' } },
  rebuildThumbnails: { id: 'library:thumbnails', job: { key: 'common:work.rebuildThumbnails' } },
  retryFailed: { id: 'library:retry-failed', job: { key: 'common:work.retryFailed' } },
  captions: { id: 'library:captions', job: { key: 'common:work.captions' } },
  cityNames: { id: 'map:city-names', job: { key: 'common:work.cityNames' } },
  regroupFaces: { id: 'people:regroup', job: { key: 'common:work.regroupFaces' } },
  mediaMigration: { id: 'developer:media-migration', job: { key: 'common:work.mediaMigration' } },
  thumbnailCheck: { id: 'developer:thumbnail-check', job: { key: 'common:work.thumbnailCheck' } },
  thumbnailCleanup: { id: 'developer:thumbnail-cleanup', job: { key: 'common:work.thumbnailCleanup' } },
  historyCleanup: { id: 'developer:history-cleanup', job: { key: 'common:work.historyCleanup' } },
  serverReset: { id: 'developer:server-reset', job: { key: 'common:work.serverReset' } },
  advancedModelSwitch: { id: 'models:advanced-switch', job: { key: 'common:work.advancedModelSwitch' } },
  advancedModelLoad: { id: 'models:advanced-load', job: { key: 'common:work.advancedModelLoad' } },
  advancedModelPull: { id: 'models:advanced-pull', job: { key: 'common:work.advancedModelPull' } },
  computerSyncResume: { id: 'computer-sync:resume', job: { key: 'common:work.computerSyncResume' } },
  computerSyncRole: { id: 'computer-sync:role', job: { key: 'common:work.computerSyncRole' } },
  computerSyncRescan: { id: 'computer-sync:rescan', job: { key: 'common:work.computerSyncRescan' } },
  computerSyncPromotion: { id: 'computer-sync:promotion', job: { key: 'common:work.computerSyncPromotion' } },
  localChangesRestore: { id: 'computer-sync:local-restore', job: { key: 'common:work.localChangesRestore' } },
  localChangesRemove: { id: 'computer-sync:local-remove', job: { key: 'common:work.localChangesRemove' } },
  addFolder: { id: 'storage:add-folder', job: { key: 'common:work.addFolder' } },
  syncFolderPrepare: { id: 'storage:sync-folder-prepare', job: { key: 'common:work.syncFolderPrepare' } },
  deleteModelFiles: { id: 'models:delete-files', job: { key: 'common:work.deleteModelFiles' } },
  newPerson: { id: 'people:new-person', job: { key: 'common:work.newPerson' } },
} as const satisfies Record<string, { id: string; job: Words }>;

// A record's work is keyed by the record, so work on two records runs side by side. A new kind of
// record's work is a factory below and its key's form in `SharedKey`, without which it does not compile.
const PERSON_EDITS = {
  cover: { key: 'common:work.person.cover' },
  rename: { key: 'common:work.person.rename' },
  remove: { key: 'common:work.person.remove' },
  assign: { key: 'common:work.person.assign' },
} as const;
const PHONE_JOBS = {
  autoAllow: { key: 'common:work.phone.autoAllow' },
  alias: { key: 'common:work.phone.alias' },
  clearAlias: { key: 'common:work.phone.clearAlias' },
  forget: { key: 'common:work.phone.forget' },
} as const;
const FOLDER_JOBS = {
  pause: { key: 'common:work.folder.pause' },
  resume: { key: 'common:work.folder.resume' },
  remove: { key: 'common:work.folder.remove' },
} as const;

const named = (words: Words, values: Record<string, string>): Words => ({ key: words.key, values });

/** An edit of one person: the name is said with it. */
export const personWork = (id: string | number, edit: keyof typeof PERSON_EDITS, name: string): SharedWork => ({
  id: `people:profile:${String(id)}:${edit}`,
  job: named(PERSON_EDITS[edit], { name }),
});

/** A save of one face group as a person. */
export const groupWork = (clusterId: string | number): SharedWork => ({
  id: `people:group:${String(clusterId)}`,
  job: { key: 'common:work.group' },
});

/** One phone's actions: one at a time per phone; the run names its own action. */
export const phoneWork = (id: string, name: string): SharedWork & { jobs: Record<keyof typeof PHONE_JOBS, Words> } => ({
  id: `devices:phone:${id}`,
  job: named({ key: 'common:work.phone.change' }, { phone: name }),
  jobs: {
    autoAllow: named(PHONE_JOBS.autoAllow, { phone: name }),
    alias: named(PHONE_JOBS.alias, { phone: name }),
    clearAlias: named(PHONE_JOBS.clearAlias, { phone: name }),
    forget: named(PHONE_JOBS.forget, { phone: name }),
  },
});

/** One watched folder's pause, resume or removal: one at a time per folder. */
export const folderWork = (id: string | number, label: string): SharedWork & { jobs: Record<keyof typeof FOLDER_JOBS, Words> } => ({
  id: `storage:folder:${String(id)}`,
  job: named({ key: 'common:work.folder.change' }, { label }),
  jobs: {
    pause: named(FOLDER_JOBS.pause, { label }),
    resume: named(FOLDER_JOBS.resume, { label }),
    remove: named(FOLDER_JOBS.remove, { label }),
  },
});

/** A job of the table, or the work on one record: a person's edit, a face group, a phone, a watched folder (one member per factory). */
export type SharedKey =
  | (typeof SHARED_WORK)[keyof typeof SHARED_WORK]['id']
  | `people:profile:${string}:${keyof typeof PERSON_EDITS}`
  | `people:group:${string}`
  | `devices:phone:${string}`
  | `storage:folder:${string}`;

/** A run's result as told: what to say, the job it is of, and whether it is a failure. */
export interface Told {
  said: Said;
  /** The job's words: the title of the notice that says it off its view. */
  job: Words;
  failed: boolean;
  /** The work's value, for a view that shows more of it than the text (absent on a failure). */
  value?: unknown;
  /** A failure's error, for a view that reads more of it than the text. */
  error?: unknown;
  /** The work it is of: a later success of the same work and job retires this failure from the notices. */
  key?: string;
}

/** Says a told text in the window's language as it is now. */
export function saidText(said: Said): string {
  if ('text' in said) return said.text;
  if ('error' in said) return errorText(said.error);
  if ('failed' in said) return i18n.t('common:work.failed', { job: saidText(said.failed), reason: saidText(said.reason) });
  return wordsText(said);
}

function wordsText(words: Words): string {
  const values = words.values && Object.fromEntries(Object.entries(words.values).map(([k, v]) => [k, typeof v === 'object' ? wordsText(v) : v]));
  return i18n.t(words.key, values);
}

/** A failure as its job's words and the error's reason, made into text when shown. */
export const jobFailure = (job: Words, error: unknown): Said => ({ failed: job, reason: { error } });

// A told result kept in the page's session storage, so a reload of the page (a view's Reload,
// a recovered web process) still shows what was not yet seen. Only what redraws it is kept:
// the words, the job, the reason as its parts and the work's plain value.
export interface KeptTold {
  said: Said;
  job: Words;
  failed: boolean;
  key?: string;
  value?: unknown;
  reason?: Reason;
}

const keptSaid = (said: Said): Said =>
  'error' in said ? errorReason(said.error) : 'failed' in said ? { failed: said.failed, reason: keptSaid(said.reason) } : said;

function plain(value: unknown): unknown {
  try {
    return value === undefined ? undefined : (JSON.parse(JSON.stringify(value)) as unknown);
  } catch {
    return undefined;
  }
}

/**
 * The told result as it is kept: no error object, and the value (as plain data) only for a view
 * that redraws it (`withValue`); a notice shows only the words.
 */
export function keepTold(told: Told, withValue = false): KeptTold {
  return {
    said: keptSaid(told.said),
    job: told.job,
    failed: told.failed,
    key: told.key,
    value: withValue ? plain(told.value) : undefined,
    reason: told.error === undefined ? undefined : errorReason(told.error),
  };
}

const isText = (v: unknown): v is string => typeof v === 'string';

function isWords(v: unknown): v is Words {
  if (!isPlainObject(v) || !isText(v.key)) return false;
  if (v.values === undefined) return true;
  return isPlainObject(v.values) && Object.values(v.values).every((x) => isText(x) || typeof x === 'number' || isWords(x));
}

function isSaid(v: unknown): v is Said {
  if (!isPlainObject(v)) return false;
  if ('text' in v) return isText(v.text);
  if ('failed' in v) return isWords(v.failed) && isSaid(v.reason);
  return isWords(v);
}

function isReason(v: unknown): v is Reason {
  if (!isPlainObject(v)) return false;
  if ('text' in v) return isText(v.text);
  return isText(v.key) && (v.values === undefined || (isPlainObject(v.values) && Object.values(v.values).every((x) => isText(x) || typeof x === 'number')));
}

/** A kept result read back; null for anything that is not one (an older or a damaged entry). */
export function toldFromKept(v: unknown): Told | null {
  if (!isPlainObject(v) || !isSaid(v.said) || !isWords(v.job) || typeof v.failed !== 'boolean') return null;
  if (v.key !== undefined && !isText(v.key)) return null;
  const told: Told = { said: v.said, job: v.job, failed: v.failed };
  if (v.key !== undefined) told.key = v.key;
  if (v.value !== undefined) told.value = v.value;
  if (isReason(v.reason)) told.error = new KeptReason(v.reason);
  return told;
}

/** Reads a kept list from the session's storage; nothing when it cannot be read. */
export function readSession(name: string): unknown {
  try {
    const text = globalThis.sessionStorage?.getItem(name);
    return text ? (JSON.parse(text) as unknown) : null;
  } catch {
    return null;
  }
}

/** Writes it; a storage that refuses (full, switched off) only loses it for a reload. */
export function writeSession(name: string, value: unknown): void {
  try {
    if (value === null) globalThis.sessionStorage?.removeItem(name);
    else globalThis.sessionStorage?.setItem(name, JSON.stringify(value));
  } catch (e) {
    console.warn('[sharedAction] could not keep the results for a reload:', e instanceof Error ? e.message : String(e));
  }
}

/** A failure kept as its parts, so the text shown follows the window's language. */
interface Failure {
  job: Words;
  error: unknown;
  /** The run's own line for a failure it knows; else the job's words, then the reason. */
  own: Said | null;
}

const failureSaid = (f: Failure): Said => f.own ?? jobFailure(f.job, f.error);

export interface SharedOutcome<T> {
  /** Applies the value to shared data; runs whether or not a view of the key is shown. */
  apply?: (value: T) => void;
  /** What to tell of the value; null says nothing. */
  tell?: (value: T) => Said | null;
  /** The starting view's own follow-up (close a dialog, leave a mode): only while it is still shown. */
  ok?: (value: T) => void;
  /** The starting view's own handling of a failure's short text; same condition as `ok`. */
  fail?: (text: string, error: unknown) => void;
  /** This run's job, when the key serves more than one (a phone's rename or forget). */
  job?: Words;
  /** This run's own line for a failure it knows (a name another phone has); null gives the job's words and the reason. */
  describe?: (error: unknown) => Said | null;
  /** What the run writes (a new name): every view of the key shows it, as being saved, while the run is out. */
  saving?: string;
}

type Work<T> = (signal: AbortSignal) => Promise<T>;

interface Entry {
  /** A run of this key is out. */
  busy: boolean;
  /** The last run's failure; null after a success. */
  failure: Failure | null;
  controller: AbortController | null;
  /** A result told while no view that shows it was mounted; the next such view takes it. */
  unseen: Told | null;
  /** What the run out writes, shown by every view of the key until it ends. */
  saving: string | null;
}

/** What a view shows of the key's results: every result, or the failure line only. */
type Shows = 'results' | 'failures';

interface View {
  shows: Shows;
  take: (told: Told) => void;
}

const IDLE: Entry = { busy: false, failure: null, controller: null, unseen: null, saving: null };
const UNSEEN_STORE = 'tovrin.unseenResults.v1';
const entries = restoreUnseen();
const views = new Map<string, View[]>();
const listeners = new Set<() => void>();
let teller: AppWideTeller | null = null;
let untold: Told[] = [];

/** Where the app says results whose view is gone, and takes back a failure a later success retired. */
interface AppWideTeller {
  say: (told: Told) => void;
  retire: (key: string, job: Words) => void;
}

function entryOf(key: string): Entry {
  return entries.get(key) ?? IDLE;
}

// Only the results not yet seen are kept; a failure with its parts, for the view's line.
function keepUnseen(): void {
  const kept: Record<string, { told: KeptTold; failure?: { job: Words; own: Said | null; reason: Reason } }> = {};
  for (const [key, e] of entries) {
    if (e.unseen === null) continue;
    kept[key] = { told: keepTold(e.unseen, true) };
    if (e.failure !== null) kept[key].failure = { job: e.failure.job, own: e.failure.own && keptSaid(e.failure.own), reason: errorReason(e.failure.error) };
  }
  writeSession(UNSEEN_STORE, Object.keys(kept).length > 0 ? kept : null);
}

function restoreUnseen(): Map<string, Entry> {
  const restored = new Map<string, Entry>();
  const kept = readSession(UNSEEN_STORE);
  if (!isPlainObject(kept)) return restored;
  for (const [key, v] of Object.entries(kept)) {
    const told = isPlainObject(v) ? toldFromKept(v.told) : null;
    if (told === null || !isPlainObject(v)) continue;
    const f = v.failure;
    const failure: Failure | null =
      isPlainObject(f) && isWords(f.job) && isReason(f.reason) && (f.own === null || isSaid(f.own))
        ? { job: f.job, own: f.own, error: new KeptReason(f.reason) }
        : null;
    restored.set(key, { busy: false, failure, controller: null, unseen: told, saving: null });
  }
  return restored;
}

// Each change replaces the key's entry, so a reader holding the old one sees it changed.
function update(key: string, change: Partial<Entry>): void {
  const was = entryOf(key);
  const next = { ...was, ...change };
  if (!next.busy && next.failure === null && next.unseen === null) entries.delete(key);
  else entries.set(key, next);
  if (was.unseen !== next.unseen || (next.unseen !== null && was.failure !== next.failure)) keepUnseen();
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Says a result whose view is gone wherever the user is now: for work that is not keyed here (an edit copy of a page that closed). */
export function tellAppWide(told: Told): void {
  if (teller) teller.say(told);
  else untold.push(told);
}

/** Whether a told result is a failure of this work (`key`) and job, which a later success of them retires. */
export const failureOf =
  (key: string, job: Words) =>
  (told: Told): boolean =>
    told.failed && told.key === key && told.job.key === job.key;

/** A later success of the work (`key`) and its job: a failure of it still shown is said no more. */
export function retireAppWide(key: string, job: Words): void {
  const retired = failureOf(key, job);
  untold = untold.filter((told) => !retired(told));
  teller?.retire(key, job);
}

const showsIt = (view: View, told: Told) => view.shows === 'results' || told.failed;

function tell(key: string, told: Told): void {
  const shown = (views.get(key) ?? []).filter((v) => showsIt(v, told));
  const newest = shown[shown.length - 1];
  if (newest) {
    newest.take(told);
    return;
  }
  update(key, { unseen: told });
  tellAppWide(told);
}

/**
 * The app's way of saying a result whose view is gone (the frame installs it once);
 * results told before it was installed are said at once. Answers its removal.
 */
export function setAppWideTeller(say: (told: Told) => void, retire: AppWideTeller['retire'] = () => {}): () => void {
  const mine = { say, retire };
  teller = mine;
  const waiting = untold;
  untold = [];
  for (const told of waiting) say(told);
  return () => {
    if (teller === mine) teller = null;
  };
}

/**
 * Runs `work` under its key unless a run of it is out (then answers false and starts
 * nothing). The work is not ended by any view's unmount.
 * Success applies the value and tells it; a failure is kept as the key's failure
 * (the job and the error, said in the language shown) and told. Answers true when the work succeeded.
 */
export async function runShared<T>(shared: SharedWork, what: string, work: Work<T>, outcome: SharedOutcome<T> = {}): Promise<boolean> {
  const key = shared.id;
  if (entryOf(key).busy) return false;
  const job = outcome.job ?? shared.job;
  const controller = new AbortController();
  update(key, { busy: true, failure: null, controller, unseen: null, saving: outcome.saving ?? null });
  let value: T;
  try {
    value = await work(controller.signal);
  } catch (e) {
    console.warn(what, e instanceof Error ? e.message : String(e));
    // Ended by the tests' reset: nothing to tell.
    if (controller.signal.aborted) {
      update(key, { busy: false, controller: null, saving: null });
      return false;
    }
    const failure: Failure = { job, error: e, own: outcome.describe?.(e) ?? null };
    update(key, { busy: false, failure, controller: null, saving: null });
    outcome.fail?.(errorText(e), e);
    tell(key, { said: failureSaid(failure), job, failed: true, error: e, key });
    return false;
  }
  update(key, { busy: false, controller: null, saving: null });
  retireAppWide(key, job);
  outcome.apply?.(value);
  outcome.ok?.(value);
  const said = outcome.tell?.(value) ?? null;
  if (said !== null) tell(key, { said, job, failed: false, value, key });
  return true;
}

export interface SharedActionOptions {
  /** Turns the failure's reason into the line this view shows (default: the job, then the reason). */
  describe?: (reason: string) => string;
  /**
   * False while the view is mounted but not on screen (a card that hides, a collapsed panel,
   * a box drawn only in some states): it then takes no result, which is said app-wide instead.
   */
  drawn?: boolean;
}

/** A view that shows the key's results: it takes each one while mounted, and the one told while none was. */
export interface ShowsResults extends SharedActionOptions {
  onTold: (told: Told) => void;
}

/** A view that shows the key's failure line (`error`) where the user acted; a success is said app-wide. */
export interface ShowsFailures extends SharedActionOptions {
  showsError: true;
}

export interface SharedView {
  busy: boolean;
  /** What the run out writes (a new name), whichever view started it; null when none is out or it gave none. */
  saving: string | null;
  run: <T>(work: Work<T>, outcome?: SharedOutcome<T>) => Promise<boolean>;
  clearError: () => void;
}

/** A view that shows failures reads them, in the language shown. */
export interface SharedViewWithError extends SharedView {
  /** The last run's failure line, whichever view started it; null after a success. */
  error: string | null;
}

/**
 * A view of the keyed work: its busy state, whichever view started it; `run` refuses a
 * second start while one runs anywhere in the app. A view that gives neither `onTold` nor
 * `showsError` shows no result: each is said app-wide and kept for a view that shows it.
 */
export function useSharedAction(work: SharedWork, what: string, options: ShowsResults | ShowsFailures): SharedViewWithError;
export function useSharedAction(work: SharedWork, what: string, options?: SharedActionOptions): SharedView;
export function useSharedAction(
  work: SharedWork,
  what: string,
  options: SharedActionOptions & Partial<Pick<ShowsResults, 'onTold'>> & { showsError?: true } = {},
): SharedViewWithError {
  // Read again on a language switch: the failure line is made at render from its parts.
  useTranslation();
  const key = work.id;
  const entry = useSyncExternalStore(subscribe, () => entryOf(key));
  const onTold = useRef(options.onTold);
  onTold.current = options.onTold;
  const shows: Shows | null = options.drawn === false ? null : options.onTold ? 'results' : options.showsError ? 'failures' : null;
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  useEffect(() => {
    if (shows === null) return undefined;
    const view: View = { shows, take: (told) => onTold.current?.(told) };
    views.set(key, [...(views.get(key) ?? []), view]);
    const unseen = entryOf(key).unseen;
    if (unseen !== null && showsIt(view, unseen)) {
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
      // A failure the user saw where they acted goes with the last view that showed it.
      const e = entryOf(key);
      if (e.failure !== null && e.unseen === null && !e.busy) update(key, { failure: null });
    };
  }, [key, shows]);

  const workRef = useRef(work);
  workRef.current = work;
  const run = useCallback(
    <T,>(job: Work<T>, { ok, fail, ...shared }: SharedOutcome<T> = {}) =>
      runShared(workRef.current, what, job, {
        ...shared,
        ok: (value) => {
          if (shown.current) ok?.(value);
        },
        fail: (text, error) => {
          if (shown.current) fail?.(text, error);
        },
      }),
    [what],
  );
  const clearError = useCallback(() => {
    if (entryOf(key).failure !== null) update(key, { failure: null });
  }, [key]);

  const { failure } = entry;
  // A run's own line wins over the view's `describe`, which wins over the job's words.
  const error =
    failure === null
      ? null
      : failure.own === null && options.describe
        ? options.describe(errorText(failure.error))
        : saidText(failureSaid(failure));
  return { busy: entry.busy, saving: entry.saving, error, run, clearError };
}

/**
 * The keys starting with `prefix` whose run is out (the watched folders' changes), so a list of
 * records can tell which run ended while others still run. One array per set of keys.
 */
export function useSharedRuns(prefix: string): readonly string[] {
  // A text is what the store compares; the same set gives the same text, so no render loops.
  const running = useSyncExternalStore(subscribe, () =>
    JSON.stringify(
      [...entries]
        .filter(([key, e]) => key.startsWith(prefix) && e.busy)
        .map(([key]) => key)
        .sort(),
    ),
  );
  return useMemo(() => JSON.parse(running) as string[], [running]);
}

/**
 * Resolves once no run whose key starts with `prefix` is out, with whether any was: a read
 * after it sees their changes.
 */
export function sharedRunsSettled(prefix: string): Promise<boolean> {
  const running = () => [...entries].some(([key, e]) => key.startsWith(prefix) && e.busy);
  if (!running()) return Promise.resolve(false);
  return new Promise((resolve) => {
    const stop = subscribe(() => {
      if (running()) return;
      stop();
      resolve(true);
    });
  });
}

/** Forgets every key's state and the app-wide teller (tests start from nothing). */
export function resetSharedActionsForTests(): void {
  for (const e of entries.values()) e.controller?.abort();
  entries.clear();
  views.clear();
  teller = null;
  untold = [];
  writeSession(UNSEEN_STORE, null);
  for (const listener of [...listeners]) listener();
}
