// The photos of one person, a page at a time in the chosen order.
import type { TFunction } from 'i18next';
import { useCallback, useEffect, useRef, useState } from 'react';
import { requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { jobFailure, saidText, type Said } from '../../api/sharedAction';
import type { MediaFile, PersonProfile } from '../../api/records';
import { sameId, seg } from './model';
import { EXPORT_PAGE_SIZE, PROFILE_PAGE_SIZE, sortProfileFiles, toAssignedCount, toFilesPage, type ProfileOrder } from './profile';

export interface ProfileChanges {
  assignedCount?: number;
  thumbnailId?: PersonProfile['thumbnailId'];
}

export type ProfileUpdate = (profileId: PersonProfile['id'], changed: ProfileChanges) => void;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

function pagePath(profileId: PersonProfile['id'], limit: number, offset: number, order: ProfileOrder | null): string {
  const q = new URLSearchParams({ limit: String(limit) });
  if (offset > 0) q.set('offset', String(offset));
  if (order === 'oldest') q.set('order', 'oldest');
  return `/api/faces/profiles/${seg(profileId)}?${q}`;
}

/** Every photo of the person in pages of 200, until the total is reached or a page comes back empty. */
export async function loadAllProfileFiles(profileId: PersonProfile['id']): Promise<MediaFile[]> {
  const out: MediaFile[] = [];
  const seen = new Set<number>();
  for (;;) {
    const page = toFilesPage(await requestJson(`/api/faces/profiles/${seg(profileId)}?limit=${EXPORT_PAGE_SIZE}&offset=${out.length}`));
    const before = out.length;
    for (const f of page.files) {
      if (seen.has(f.id)) continue;
      seen.add(f.id);
      out.push(f);
    }
    // A page of only repeats would ask for the same offset for ever.
    if (page.files.length === 0 || out.length === before || out.length >= page.total) return out;
  }
}

export type ProfilePhotos = ReturnType<typeof useProfilePhotos>;

/**
 * The first page on open and at every order change (only the newest answer counts), further
 * pages one at a time, and removing a photo from the person. Each count read goes to `onUpdate`.
 */
export function useProfilePhotos(profile: PersonProfile, onUpdate: ProfileUpdate, t: TFunction) {
  const profileId = profile.id;
  const [files, setFiles] = useState<MediaFile[]>([]);
  const [order, setOrder] = useState<ProfileOrder>('newest');
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const [moreError, setMoreError] = useState<string | null>(null);
  // What failed and why, made into text when shown.
  const [removeError, setRemoveError] = useState<Said | null>(null);
  // The first page and the next ones are one line of reads: an order change drops a page still out.
  const pages = useLatest('[PeoplePage] profile photo load failed:');
  const update = useRef(onUpdate);
  update.current = onUpdate;

  const loadFirst = useCallback(async () => {
    setLoading(true);
    setLoadingMore(false);
    setMoreError(null);
    const applied = await pages.run((signal) => requestJson(pagePath(profileId, PROFILE_PAGE_SIZE, 0, order), { signal }), {
      ok: (raw) => {
        const page = toFilesPage(raw);
        setFiles(sortProfileFiles(page.files, order));
        setTotal(page.total);
        setLoadError(null);
        update.current(profileId, { assignedCount: page.total });
      },
      fail: (text) => {
        // The photos shown are of the old order: they do not stay under the new one.
        setFiles([]);
        setLoadError(text);
      },
    });
    if (applied) setLoading(false);
  }, [pages, profileId, order]);

  useEffect(() => {
    void loadFirst();
  }, [loadFirst]);

  const loadMore = async () => {
    if (loadingMore || loading || files.length >= total) return;
    setLoadingMore(true);
    setMoreError(null);
    const offset = files.length;
    const applied = await pages.run((signal) => requestJson(pagePath(profileId, PROFILE_PAGE_SIZE, offset, order), { signal }), {
      ok: (raw) => {
        const page = toFilesPage(raw);
        setFiles((prev) => {
          const have = new Set(prev.map((f) => f.id));
          return sortProfileFiles([...prev, ...page.files.filter((f) => !have.has(f.id))], order);
        });
        setTotal(page.total);
        update.current(profileId, { assignedCount: page.total });
      },
      fail: (text) => setMoreError(t('people:profile.loadMoreFailed', { error: text })),
    });
    if (applied) setLoadingMore(false);
  };

  const removeFile = async (file: MediaFile) => {
    setRemoveError(null);
    try {
      const count = toAssignedCount(await requestJson(`/api/faces/profiles/${seg(profileId)}/remove-file`, { method: 'POST', body: JSON.stringify({ fileId: file.id }) }));
      setFiles((prev) => prev.filter((f) => f.id !== file.id));
      setTotal(count);
      onUpdate(profileId, sameId(profile.thumbnailId, file.id) ? { assignedCount: count, thumbnailId: null } : { assignedCount: count });
    } catch (e) {
      console.warn('[PeoplePage] remove photo from profile failed:', messageOf(e));
      setRemoveError(jobFailure({ key: 'common:work.person.removePhoto', values: { name: profile.name } }, e));
    }
  };

  return {
    files,
    order,
    setOrder,
    total,
    loading,
    loadError,
    loadingMore,
    moreError,
    removeError: removeError === null ? null : saidText(removeError),
    loadFirst,
    loadMore,
    removeFile,
  };
}
