// Only the tiles still waiting for a thumbnail are asked about again, a bounded
// number of times each: a file whose thumbnail never comes stops the poll.
// Audio never gets one.
import { useCallback, useRef, useState, type MutableRefObject } from 'react';
import { requestJson } from '../../api/request';
import type { MediaFile } from '../../api/records';
import { mediaKind } from '../../components/media';
import { usePolling } from '../../components/usePolling';
import { listQuery, PAGE_SIZE, type BrowseFilters } from './query';
import { listFailed, listPage, type BrowseList } from './useBrowseList';

export const THUMBNAIL_POLL_MS = 10_000;
/** Rounds of the thumbnail poll per file before its tile is left as it is. */
export const THUMBNAIL_POLL_TRIES = 6;

export function useThumbnailPoll(list: BrowseList, filtersRef: MutableRefObject<BrowseFilters>, allowed: boolean) {
  const { filesRef, listMark, listIsCurrent, refreshRows } = list;
  const thumbTries = useRef(new Map<number, number>());
  const awaitsThumbnail = useCallback(
    (f: MediaFile) => f.thumbnailPath === null && mediaKind(f) !== 'audio' && (thumbTries.current.get(f.id) ?? 0) < THUMBNAIL_POLL_TRIES,
    [],
  );
  const [, setPollRound] = useState(0);
  const refreshThumbnails = async (signal?: AbortSignal) => {
    // One pass over the loaded rows: the waiting files and the pages that hold them.
    const wanted = new Set<number>();
    const pages = new Set<number>();
    filesRef.current.forEach((f, i) => {
      if (!awaitsThumbnail(f)) return;
      wanted.add(f.id);
      pages.add(Math.floor(i / PAGE_SIZE) * PAGE_SIZE);
    });
    if (wanted.size === 0) return;
    for (const id of wanted) thumbTries.current.set(id, (thumbTries.current.get(id) ?? 0) + 1);
    const offsets = [...pages];
    const mine = listMark();
    const fresh = new Map<number, MediaFile>();
    try {
      for (const offset of offsets) {
        const { files: page } = listPage(await requestJson(listQuery(filtersRef.current, offset), { signal }));
        if (!listIsCurrent(mine) || signal?.aborted) return;
        for (const f of page) if (wanted.has(f.id)) fresh.set(f.id, f);
      }
    } catch (e) {
      listFailed(e);
    }
    if (!listIsCurrent(mine)) return;
    if (fresh.size > 0) refreshRows(fresh);
    // A file that used up its tries leaves the poll even when nothing changed.
    setPollRound((n) => n + 1);
  };
  const pollWanted = allowed && list.files.some(awaitsThumbnail);
  usePolling((signal) => refreshThumbnails(signal), pollWanted ? THUMBNAIL_POLL_MS : null, { immediate: false });
}
