// The library's search: debounced typing, input-method composition, only the
// newest search's answer applied, and more results by asking with a larger limit.
import { useCallback, useEffect, useRef, useState } from 'react';
import { requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { useServerEventHandler } from '../../api/events';
import { usePolling } from '../../components/usePolling';
import { isPlainObject, toSearchResult, type SearchResult } from '../../api/records';
import { PAGE_SIZE, type MediaFilter } from './query';

export const SEARCH_DEBOUNCE_MS = 400;
export const CAPTION_ONLY_KEY = 'tovrin-library-caption-only-search';
export const MODEL_REFRESH_MIN_MS = 1_200;

export interface AdvancedModelFlags {
  enabled: boolean;
  gemmaDownloaded: boolean;
}

export function readCaptionOnly(): boolean {
  try {
    return localStorage.getItem(CAPTION_ONLY_KEY) === '1';
  } catch {
    return false;
  }
}

function storeCaptionOnly(on: boolean): void {
  try {
    localStorage.setItem(CAPTION_ONLY_KEY, on ? '1' : '0');
  } catch {
    // kept for this visit only
  }
}

export function toAdvancedModelFlags(body: unknown): AdvancedModelFlags {
  const o = isPlainObject(body) ? body : {};
  const settings = isPlainObject(o.settings) ? o.settings : {};
  const models = Array.isArray(o.models) ? o.models : [];
  const wanted = `gemma4-${typeof settings.size === 'string' ? settings.size : String(settings.size)}`;
  const entry = models.find((m): m is Record<string, unknown> => isPlainObject(m) && m.id === wanted);
  return { enabled: settings.enabled === true, gemmaDownloaded: entry?.downloaded === true };
}

export interface SearchAnswer {
  results: SearchResult[];
  parsedQuery: Record<string, unknown> | null;
  limit: number;
  explicitLimit: boolean;
  hasMore: boolean;
}

export function toSearchAnswer(body: unknown): SearchAnswer {
  const o = isPlainObject(body) ? body : {};
  const q = isPlainObject(o.query) ? o.query : null;
  const limit = q && typeof q.limit === 'number' && Number.isFinite(q.limit) ? q.limit : PAGE_SIZE;
  return {
    results: Array.isArray(o.results) ? o.results.filter(isPlainObject).map(toSearchResult) : [],
    parsedQuery: q,
    limit,
    explicitLimit: q?.explicitLimit === true,
    hasMore: o.hasMore === true,
  };
}

interface Options {
  mediaFilter: MediaFilter;
  /** A non-empty query turns the page's screenshot filter off. */
  onQueryNonEmpty: () => void;
  /** Changes with the page's location; the model state is read again then. */
  locationKey: string;
  /** A new query's answer (not more of the same) replaces what the grid shows. */
  onNewResults?: () => void;
}

export function useLibrarySearch({ mediaFilter, onQueryNonEmpty, locationKey, onNewResults }: Options) {
  const [query, setQuery] = useState('');
  const [captionOnly, setCaptionOnlyState] = useState(readCaptionOnly);
  const [results, setResults] = useState<SearchResult[] | null>(null);
  const [loading, setLoading] = useState(false);
  // The newest search's failure; its results are then none, not the previous query's.
  const [error, setError] = useState<string | null>(null);
  // More of the same query failed: the results stay, and nothing more is asked for until the user says so.
  const [moreError, setMoreError] = useState<string | null>(null);
  const [hasMore, setHasMore] = useState(false);
  const [explicitLimit, setExplicitLimit] = useState(false);
  const [advancedModel, setAdvancedModel] = useState<AdvancedModelFlags | null>(null);

  const searches = useLatest('[LibraryPage] search failed:');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const composing = useRef(false);
  const parsedQuery = useRef<Record<string, unknown> | null>(null);
  const searchLimit = useRef(PAGE_SIZE);
  const latest = useRef({ query, captionOnly, mediaFilter, loading, explicitLimit, onQueryNonEmpty, onNewResults });
  latest.current = { query, captionOnly, mediaFilter, loading, explicitLimit, onQueryNonEmpty, onNewResults };

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const clearResults = () => {
    setResults(null);
    setError(null);
    setMoreError(null);
    parsedQuery.current = null;
    searchLimit.current = PAGE_SIZE;
    setExplicitLimit(false);
    setHasMore(false);
  };

  // A retired search can no longer clear its own loading mark.
  const retire = () => {
    searches.cancel();
    setLoading(false);
  };

  const runSearch = useCallback(
    async (text: string, caption: boolean, mediaOverride?: MediaFilter, more?: { limit: number; query: Record<string, unknown> | null }) => {
      if (text.trim() === '') {
        clearResults();
        return;
      }
      setLoading(true);
      const mediaType = mediaOverride ?? latest.current.mediaFilter;
      const body: Record<string, unknown> = { q: text };
      if (mediaType !== 'any') body.mediaType = mediaType;
      if (caption) body.captionOnly = true;
      if (more) {
        body.limit = more.limit;
        if (more.query) body.query = more.query;
      }
      await searches.run((signal) => requestJson('/api/search', { method: 'POST', body: JSON.stringify(body), signal }), {
        ok: (raw) => {
          const answer = toSearchAnswer(raw);
          setError(null);
          setMoreError(null);
          setResults(answer.results);
          parsedQuery.current = answer.parsedQuery;
          searchLimit.current = answer.limit;
          setExplicitLimit(answer.explicitLimit);
          setHasMore(answer.hasMore);
          setLoading(false);
          if (!more) latest.current.onNewResults?.();
        },
        fail: (reason) => {
          // More of the same query keeps what is shown; a new query has no results.
          if (more) setMoreError(reason);
          else {
            setError(reason);
            setMoreError(null);
            setResults([]);
            setHasMore(false);
          }
          setLoading(false);
        },
      });
    },
    [searches],
  );

  const startTimer = () => {
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      void runSearch(latest.current.query, latest.current.captionOnly);
    }, SEARCH_DEBOUNCE_MS);
  };

  const changeQuery = (text: string) => {
    setQuery(text);
    latest.current.query = text;
    if (text.trim() !== '') latest.current.onQueryNonEmpty();
    cancelTimer();
    if (composing.current) return;
    if (text.trim() === '') {
      retire();
      clearResults();
      return;
    }
    startTimer();
  };

  const compositionStart = () => {
    composing.current = true;
    retire();
    cancelTimer();
  };

  const compositionEnd = (text: string) => {
    composing.current = false;
    setQuery(text);
    latest.current.query = text;
    if (text.trim() !== '') latest.current.onQueryNonEmpty();
    startTimer();
  };

  const submit = () => {
    cancelTimer();
    void runSearch(latest.current.query, latest.current.captionOnly);
  };

  const moreAvailable = results !== null && hasMore && !explicitLimit;

  // Files that left the library leave the shown results; nothing is asked again.
  const dropResults = useCallback((ids: readonly number[]) => {
    const gone = new Set(ids);
    setResults((list) => (list === null ? list : list.filter((r) => !gone.has(r.fileId))));
  }, []);

  const loadMore = () => {
    const cur = latest.current;
    setMoreError(null);
    if (cur.query.trim() === '' || cur.loading || cur.explicitLimit) return;
    void runSearch(cur.query, cur.captionOnly, undefined, { limit: searchLimit.current + PAGE_SIZE, query: parsedQuery.current });
  };

  const setCaptionOnly = (on: boolean) => {
    setCaptionOnlyState(on);
    latest.current.captionOnly = on;
    storeCaptionOnly(on);
    if (latest.current.query.trim() !== '') {
      cancelTimer();
      void runSearch(latest.current.query, on);
    }
  };

  // A new media filter searches again at once.
  const firstMedia = useRef(true);
  useEffect(() => {
    if (firstMedia.current) {
      firstMedia.current = false;
      return;
    }
    if (latest.current.query.trim() === '') return;
    cancelTimer();
    void runSearch(latest.current.query, latest.current.captionOnly, mediaFilter);
  }, [mediaFilter, runSearch]);

  // The model state is read again on the triggers below, one read at a time.
  const modelPoll = usePolling(async (signal) => {
    try {
      const flags = toAdvancedModelFlags(await requestJson('/api/advanced-model', { signal }));
      if (!signal.aborted) setAdvancedModel(flags);
    } catch {
      if (!signal.aborted) setAdvancedModel(null);
    }
  }, null);
  const lastModelRefresh = useRef(-Infinity);

  // The first read is the poll's own; a new location reads again.
  const firstLocation = useRef(true);
  useEffect(() => {
    if (firstLocation.current) {
      firstLocation.current = false;
      return;
    }
    void modelPoll.refresh();
  }, [locationKey, modelPoll]);
  useServerEventHandler('ingestion:complete', () => void modelPoll.reload());
  useServerEventHandler('gemma:download-complete', () => void modelPoll.reload());

  useEffect(() => {
    const throttled = () => {
      const now = Date.now();
      if (now - lastModelRefresh.current < MODEL_REFRESH_MIN_MS) return;
      lastModelRefresh.current = now;
      void modelPoll.reload();
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') throttled();
    };
    window.addEventListener('focus', throttled);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('focus', throttled);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [modelPoll]);

  // Caption-only needs the model enabled and downloaded.
  useEffect(() => {
    if (!advancedModel || !latest.current.captionOnly) return;
    if (advancedModel.enabled && advancedModel.gemmaDownloaded) return;
    setCaptionOnlyState(false);
    latest.current.captionOnly = false;
    storeCaptionOnly(false);
    if (latest.current.query.trim() !== '') {
      cancelTimer();
      void runSearch(latest.current.query, false);
    }
  }, [advancedModel, runSearch]);

  useEffect(() => () => cancelTimer(), []);

  return {
    query,
    changeQuery,
    compositionStart,
    compositionEnd,
    submit,
    captionOnly,
    setCaptionOnly,
    results,
    error,
    moreError,
    dropResults,
    loading,
    moreAvailable,
    loadMore,
    advancedModel,
    captionOnlyOffered: advancedModel !== null && advancedModel.enabled && advancedModel.gemmaDownloaded,
  };
}
