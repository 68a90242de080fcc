import { FolderOpen } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { focusOnLoss } from '../../components/focusAfterChange';
import { LoadFailed } from '../../components/LoadFailed';
import { mediaKind } from '../../components/media';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { LazyThumbnail } from './LazyThumbnail';
import { FOLDER_MARK, toCollectionDetail, toCollections, typeMark, type Collection, type CollectionDetail } from './collections';

export const DETAIL_LIMIT = 100;

export function CollectionsPage() {
  const { t } = useTranslation('common');
  const [collections, setCollections] = useState<Collection[]>([]);
  const [listLoading, setListLoading] = useState(true);
  const [detail, setDetail] = useState<CollectionDetail | null>(null);
  const [detailLoading, setDetailLoading] = useState(false);
  const [listError, setListError] = useState<string | null>(null);
  const [detailError, setDetailError] = useState<string | null>(null);
  const openedId = useRef<string | null>(null);
  const list = useLatest('[CollectionsPage] list failed:');
  // Only the newest card's answer may open; Back retires any answer still on its way.
  const detailRead = useLatest('[CollectionsPage] detail failed:');

  const loadList = useCallback(() => {
    setListLoading(true);
    return list.run((signal) => requestJson('/api/collections', { signal }), {
      ok: (body) => {
        setCollections(toCollections(body));
        setListError(null);
        setListLoading(false);
      },
      fail: (text) => {
        setListError(text);
        setListLoading(false);
      },
    });
  }, [list]);

  useEffect(() => {
    void loadList();
  }, [loadList]);

  // Back on the list, the focus is on the card the collection was opened from.
  const focusCard = (id: string) =>
    focusOnLoss(() => [...document.querySelectorAll<HTMLElement>('[data-testid="collection-card"]')].find((card) => card.dataset.collectionId === id));

  const openCollection = (c: Collection) => {
    openedId.current = c.id;
    setDetailLoading(true);
    setDetailError(null);
    return detailRead.run((signal) => requestJson(`/api/collections/${encodeURIComponent(c.id)}?limit=${DETAIL_LIMIT}`, { signal }), {
      ok: (body) => {
        setDetail(toCollectionDetail(c.id, body, DETAIL_LIMIT));
        setDetailLoading(false);
      },
      // Back on the list, where the card was clicked.
      fail: (text) => {
        focusCard(c.id);
        setDetailError(text);
        setDetailLoading(false);
      },
    });
  };

  const back = () => {
    if (openedId.current !== null) focusCard(openedId.current);
    detailRead.cancel();
    setDetail(null);
    setDetailLoading(false);
  };

  if (detail || detailLoading) {
    const mark = detail ? (typeMark(detail.type) ?? FOLDER_MARK) : null;
    return (
      <div className="p-6" data-testid="collection-detail">
        <div className="mb-4 flex items-center gap-2 text-text-primary">
          <button type="button" data-testid="collections-back" onClick={back} className="rounded-md px-2 py-1 text-sm text-accent hover:bg-surface-raised">
            {t('collections.back')}
          </button>
          {detail && (
            <>
              <span className="text-text-tertiary">·</span>
              <span aria-hidden="true">{mark}</span>
              <h1 className="text-lg font-semibold" data-testid="collection-detail-name">
                {detail.name}
              </h1>
              <span className="ml-auto text-sm text-text-secondary" data-testid="collection-detail-count">
                {t('count.file', { count: detail.total })}
              </span>
            </>
          )}
        </div>
        {detailLoading ? (
          <p className="text-text-tertiary">{t('state.loading')}</p>
        ) : (
          detail && (
            <div className="grid gap-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(160px, 1fr))' }}>
              {detail.files.map((f) => (
                <div key={f.id} data-testid="collection-tile" className="group relative aspect-square overflow-hidden rounded-lg bg-surface-raised">
                  <LazyThumbnail fileId={f.id} className="h-full w-full object-cover" />
                  {mediaKind(f) === 'video' && <VideoThumbMark />}
                  <span className="absolute inset-x-0 bottom-0 truncate bg-black/60 px-2 py-1 text-xs text-white opacity-0 transition-opacity group-hover:opacity-100">{f.filename}</span>
                </div>
              ))}
            </div>
          )
        )}
      </div>
    );
  }

  return (
    <div className="p-6" data-testid="collections-page">
      <h1 className="text-2xl font-semibold text-text-primary">{t('collections.title')}</h1>
      <p className="mb-5 text-sm text-text-secondary">{t('collections.subtitle')}</p>
      {detailError !== null && (
        <p role="alert" className="mb-3 text-sm text-status-red">
          {t('error.loadFailed', { error: detailError })}
        </p>
      )}
      {listLoading ? (
        <p className="text-text-tertiary">{t('state.loading')}</p>
      ) : listError !== null ? (
        <LoadFailed error={listError} onRetry={() => void loadList()} />
      ) : collections.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-16 text-text-tertiary" data-testid="collections-empty">
          <FolderOpen className="h-12 w-12" aria-hidden="true" />
          <p className="font-medium text-text-secondary">{t('collections.empty.title')}</p>
          <p className="text-sm">{t('collections.empty.subtitle')}</p>
        </div>
      ) : (
        <div className="grid gap-4" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(200px, 1fr))' }}>
          {collections.map((c) => {
            const mark = typeMark(c.type);
            return (
              <button
                key={c.id}
                type="button"
                data-testid="collection-card"
                data-collection-id={c.id}
                onClick={() => void openCollection(c)}
                className="overflow-hidden rounded-xl border border-border bg-surface text-left hover:border-accent"
              >
                <div className="flex aspect-video items-center justify-center bg-surface-raised text-4xl" data-testid="collection-cover">
                  {c.coverFileId !== null ? <LazyThumbnail fileId={c.coverFileId} className="h-full w-full object-cover" /> : <span aria-hidden="true">{mark ?? FOLDER_MARK}</span>}
                </div>
                <div className="p-3">
                  <p className="truncate font-medium text-text-primary" data-testid="collection-name">
                    {mark ? `${mark} ` : ''}
                    {c.name}
                  </p>
                  <p className="text-sm text-text-secondary">{t('count.file', { count: c.fileCount })}</p>
                </div>
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
