// The browse list: a fresh load for new filters, a reload in place that keeps the
// user's place, the next page, and reloads on server activity held back while a
// search or the lightbox is shown.
import { useCallback, useEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { isPlainObject, toMediaFile, type MediaFile } from '../../api/records';
import { useLatest } from '../../api/useRequest';
import { reportHandledRejection } from '../../boot/ClientErrorReporter';
import { createPoll } from '../../components/usePolling';
import { numberOr } from './libraryModel';
import { listQuery, PAGE_SIZE, type BrowseFilters } from './query';
import { ReloadThrottle } from './reloadThrottle';

/** Rows asked for in one request when the loaded rows are asked for again. */
export const RELOAD_CHUNK = 500;

/** A failed list leaves the grid as it was; the error reporter sees it. */
export function listFailed(e: unknown): void {
  console.warn('[LibraryPage] list request failed:', e instanceof Error ? e.message : String(e));
  reportHandledRejection(e);
}

export function listPage(body: unknown): { files: MediaFile[]; total: number } {
  const o = isPlainObject(body) ? body : {};
  return { files: Array.isArray(o.files) ? o.files.filter(isPlainObject).map(toMediaFile) : [], total: numberOr(o.total, 0) };
}

interface BrowseListArgs {
  filtersRef: MutableRefObject<BrowseFilters>;
  browseKey: string;
  queryEmpty: boolean;
  /** Reloads wait while this is false and run once it is true again. */
  reloadAllowed: boolean;
  scrollRef: RefObject<HTMLDivElement>;
  /** Rows the first load asks for (the rows the user had loaded when last here). */
  firstRows?: number;
}

export function useBrowseList({ filtersRef, browseKey, queryEmpty, reloadAllowed, scrollRef, firstRows }: BrowseListArgs) {
  const [files, setFiles] = useState<MediaFile[]>([]);
  const [total, setTotal] = useState(0);
  // The page opens with a fresh load under way, so the first paint says "Loading…", not "No media files".
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // The next page's failure: said below the grid, and nothing more is asked for until the user says so.
  const [moreError, setMoreError] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(true);
  const filesRef = useRef(files);
  filesRef.current = files;
  const loadedCount = useRef(0);
  // A fresh load or a reload in place is the newest run; a next page follows it.
  const latest = useLatest('[LibraryPage] list request failed:');
  const firstWant = useRef(firstRows ?? 0);

  // 'fresh' starts over at the top (new filters); 'inPlace' reloads as many
  // rows as are loaded, so the user's place survives; 'next' adds a page.
  const loadBrowse = useCallback(
    (mode: 'fresh' | 'inPlace' | 'next'): Promise<boolean> => {
      const fresh = mode !== 'next';
      setLoading(true);
      if (fresh) setRefreshing(true);
      if (mode === 'fresh') setError(null);
      if (mode !== 'inPlace') setMoreError(null);
      const want = mode === 'inPlace' ? Math.max(PAGE_SIZE, loadedCount.current) : mode === 'fresh' ? Math.max(PAGE_SIZE, firstWant.current) : PAGE_SIZE;
      if (mode === 'fresh') firstWant.current = 0;
      const from = mode === 'next' ? loadedCount.current : 0;
      const rows = async (signal: AbortSignal) => {
        let offset = from;
        const got: MediaFile[] = [];
        let serverTotal = 0;
        // Until the wanted rows are in: a server may answer fewer than asked.
        for (;;) {
          const limit = Math.min(RELOAD_CHUNK, Math.max(PAGE_SIZE, want - got.length));
          const answer = listPage(await requestJson(listQuery(filtersRef.current, offset, limit), { signal }));
          signal.throwIfAborted();
          const page = answer.files;
          got.push(...page);
          offset += page.length;
          serverTotal = answer.total;
          if (page.length === 0 || got.length >= want || offset >= serverTotal) break;
        }
        return { got, serverTotal };
      };
      const done = () => {
        setLoading(false);
        if (fresh) setRefreshing(false);
      };
      const outcome = {
        ok: ({ got, serverTotal }: { got: MediaFile[]; serverTotal: number }) => {
          if (fresh) {
            loadedCount.current = got.length;
            setFiles(got);
          } else {
            // eslint-disable-next-line no-restricted-syntax -- the number of rows loaded, not a counter of answers
            loadedCount.current += got.length;
            setFiles((prev) => [...prev, ...got]);
          }
          setTotal(serverTotal);
          setError(null);
          done();
        },
        fail: (text: string, e: unknown) => {
          reportHandledRejection(e);
          if (mode === 'next') setMoreError(text);
          else {
            setError(text);
            // New filters: the old files are not their answer. A reload keeps the rows shown.
            if (mode === 'fresh') {
              loadedCount.current = 0;
              setFiles([]);
              setTotal(0);
            }
          }
          done();
        },
      };
      return fresh ? latest.run(rows, outcome) : latest.follow(rows, outcome);
    },
    [filtersRef, latest],
  );

  // One reload in place at a time: a deep list takes a while to ask for again,
  // and a newer reload must not keep retiring the one under way. A request
  // meanwhile runs once after it (the poll's coalescing); a fresh load retires
  // it as usual and drops the one waiting.
  const [inPlace] = useState(() =>
    // Each of a deep list's requests has its own limit; this only bounds the whole.
    createPoll(() => loadBrowse('inPlace'), { intervalMs: null, immediate: false, timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }),
  );
  useEffect(() => {
    inPlace.start();
    return () => inPlace.stop();
  }, [inPlace]);
  const reloadInPlace = useCallback(() => void inPlace.reload(), [inPlace]);
  const runList = useCallback(
    (mode: 'fresh' | 'next') => {
      if (mode === 'fresh') {
        inPlace.stop();
        inPlace.start();
      }
      void loadBrowse(mode);
    },
    [loadBrowse, inPlace],
  );

  // Set only by activity that arrived while reloads were held back.
  const reloadPending = useRef(false);

  // New filters start at the top; showing the browse list again after a search keeps its rows.
  const loadedKey = useRef<string | null>(null);
  useEffect(() => {
    if (!queryEmpty) return;
    // This load also brings in what arrived during the search.
    reloadPending.current = false;
    if (loadedKey.current === browseKey) reloadInPlace();
    else {
      // New filters: the new list starts at its first row, not at the old offset.
      if (loadedKey.current !== null && scrollRef.current) scrollRef.current.scrollTop = 0;
      runList('fresh');
    }
    loadedKey.current = browseKey;
  }, [browseKey, queryEmpty, runList, reloadInPlace, scrollRef]);

  // ---- reloads on server activity ----

  const allowedRef = useRef(reloadAllowed);
  allowedRef.current = reloadAllowed;
  const throttle = useRef<ReloadThrottle | null>(null);
  if (throttle.current === null) {
    throttle.current = new ReloadThrottle(() => {
      if (allowedRef.current) reloadInPlace();
      else reloadPending.current = true;
    });
  }
  useEffect(() => () => throttle.current?.dispose(), []);
  const onActivity = useCallback(() => {
    if (allowedRef.current) throttle.current?.request();
    else reloadPending.current = true;
  }, []);
  useEffect(() => {
    if (!reloadAllowed || !reloadPending.current) return;
    reloadPending.current = false;
    throttle.current?.request();
  }, [reloadAllowed]);

  return {
    files,
    total,
    loading,
    error,
    moreError,
    refreshing,
    filesRef,
    /** The list now, for `listIsCurrent` to tell a read of its rows from one a newer load has replaced. */
    listMark: latest.mark,
    listIsCurrent: latest.isCurrent,
    moreAvailable: loadedCount.current < total,
    loadNext: () => runList('next'),
    reloadInPlace,
    onActivity,
    /** Fresher rows for files already shown, by id. */
    refreshRows: (fresh: ReadonlyMap<number, MediaFile>) => setFiles((prev) => prev.map((f) => fresh.get(f.id) ?? f)),
    /** Removed files leave the list; the server's list closed up behind them. */
    dropRows: (gone: ReadonlySet<number>) => {
      // The answer may come after a reload: count against the list as it is now.
      const inBrowse = filesRef.current.filter((f) => gone.has(f.id)).length;
      if (inBrowse === 0) return;
      setFiles((prev) => prev.filter((f) => !gone.has(f.id)));
      // So the next page starts that much earlier.
      loadedCount.current = Math.max(0, loadedCount.current - inBrowse);
      setTotal((n) => Math.max(0, n - inBrowse));
    },
  };
}

export type BrowseList = ReturnType<typeof useBrowseList>;
