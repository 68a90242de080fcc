// The library's search: debounced typing, input-method composition, stale
// answers dropped by generation, and more results by asking with a larger limit.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../api/errorText';
import { requestJson } from '../../api/request';
import { useServerEventHandler } from '../../api/events';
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
}

export function useLibrarySearch({ mediaFilter, onQueryNonEmpty, locationKey }: Options) {
  const [query, setQuery] = useState('');
  const [captionOnly, setCaptionOnlyState] = useState(readCaptionOnly);
  const [results, setResults] = useState<SearchResult[] | null>(null);
  const [loading, setLoading] = useState(false);
  // The newest search's failure; its results are then none, not the previous query's.
  const [error, setError] = useState<string | null>(null);
  const [hasMore, setHasMore] = useState(false);
  const [explicitLimit, setExplicitLimit] = useState(false);
  const [advancedModel, setAdvancedModel] = useState<AdvancedModelFlags | null>(null);

  const generation = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const composing = useRef(false);
  const parsedQuery = useRef<Record<string, unknown> | null>(null);
  const searchLimit = useRef(PAGE_SIZE);
  const latest = useRef({ query, captionOnly, mediaFilter, loading, explicitLimit, onQueryNonEmpty });
  latest.current = { query, captionOnly, mediaFilter, loading, explicitLimit, onQueryNonEmpty };

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const clearResults = () => {
    setResults(null);
    setError(null);
    parsedQuery.current = null;
    searchLimit.current = PAGE_SIZE;
    setExplicitLimit(false);
    setHasMore(false);
  };

  // A retired search can no longer clear its own loading mark.
  const retire = () => {
    generation.current += 1;
    setLoading(false);
  };

  const runSearch = useCallback(
    async (text: string, caption: boolean, mediaOverride?: MediaFilter, more?: { limit: number; query: Record<string, unknown> | null }) => {
      if (text.trim() === '') {
        clearResults();
        return;
      }
      const mine = ++generation.current;
      setLoading(true);
      const mediaType = mediaOverride ?? latest.current.mediaFilter;
      const body: Record<string, unknown> = { q: text };
      if (mediaType !== 'any') body.mediaType = mediaType;
      if (caption) body.captionOnly = true;
      if (more) {
        body.limit = more.limit;
        if (more.query) body.query = more.query;
      }
      try {
        const answer = toSearchAnswer(await requestJson('/api/search', { method: 'POST', body: JSON.stringify(body) }));
        if (mine !== generation.current) return;
        setError(null);
        setResults(answer.results);
        parsedQuery.current = answer.parsedQuery;
        searchLimit.current = answer.limit;
        setExplicitLimit(answer.explicitLimit);
        setHasMore(answer.hasMore);
      } catch (e) {
        if (mine !== generation.current) return;
        console.warn('[LibraryPage] search failed:', e instanceof Error ? e.message : String(e));
        setError(errorText(e));
        // More of the same query keeps what is shown; a new query has no results.
        if (!more) {
          setResults([]);
          setHasMore(false);
        }
      } finally {
        if (mine === generation.current) setLoading(false);
      }
    },
    [],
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

  const modelGeneration = useRef(0);
  const lastModelRefresh = useRef(-Infinity);
  const refreshModel = useCallback(async () => {
    const mine = ++modelGeneration.current;
    try {
      const flags = toAdvancedModelFlags(await requestJson('/api/advanced-model'));
      if (mine === modelGeneration.current) setAdvancedModel(flags);
    } catch {
      if (mine === modelGeneration.current) setAdvancedModel(null);
    }
  }, []);

  useEffect(() => {
    void refreshModel();
  }, [locationKey, refreshModel]);
  useServerEventHandler('ingestion:complete', () => void refreshModel());
  useServerEventHandler('gemma:download-complete', () => void refreshModel());

  useEffect(() => {
    const throttled = () => {
      const now = Date.now();
      if (now - lastModelRefresh.current < MODEL_REFRESH_MIN_MS) return;
      lastModelRefresh.current = now;
      void refreshModel();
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
  }, [refreshModel]);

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

  useEffect(
    () => () => {
      cancelTimer();
      generation.current += 1;
    },
    [],
  );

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
    dropResults,
    loading,
    moreAvailable,
    loadMore,
    advancedModel,
    captionOnlyOffered: advancedModel !== null && advancedModel.enabled && advancedModel.gemmaDownloaded,
  };
}
