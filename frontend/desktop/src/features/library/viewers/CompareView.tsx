import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestAnyStatus } from '../../../api/request';
import { useLatest } from '../../../api/useRequest';
import { useInterfaceLocale } from '../../../i18n/locale';
import { stepButton } from '../../../components/stepButton';
import { formatSize, formatTakenDate } from '../format';
import { useViewerKeys } from './useViewerKeys';

export interface CompareCandidate {
  id: number;
  filename: string;
  width?: number | null;
  height?: number | null;
  sizeBytes?: number | null;
  takenAt?: number | null;
}

export interface CompareViewProps {
  group: { candidates: readonly CompareCandidate[] };
  index: number;
  keeperId: number | null;
  onNavigate: (index: number) => void;
  onSelectKeeper: (id: number) => void;
  onClose: () => void;
}

type Picture = { kind: 'loading' } | { kind: 'shown'; url: string } | { kind: 'failed' };

function ComparePicture({ id, alt }: { id: number; alt: string }) {
  const { t } = useTranslation('library');
  const [pic, setPic] = useState<Picture>({ kind: 'loading' });
  // A newer id retires the picture on its way; unmount drops it too.
  const latest = useLatest('[CompareView] photo load failed:');
  useEffect(() => {
    let url: string | null = null;
    setPic({ kind: 'loading' });
    void latest.run(
      async (signal) => {
        const res = await requestAnyStatus(`/api/media/${id}`, { signal });
        if (!res.ok) throw new Error(`photo ${res.status}`);
        return res.blob();
      },
      {
        ok: (blob) => {
          url = URL.createObjectURL(blob);
          setPic({ kind: 'shown', url });
        },
        fail: () => setPic({ kind: 'failed' }),
      },
    );
    return () => {
      if (url) URL.revokeObjectURL(url);
    };
  }, [id, latest]);
  if (pic.kind === 'loading') return <p className="text-white/80">{t('common:state.loading')}</p>;
  if (pic.kind === 'failed') return <p className="text-white/80">{t('common:state.loadImageFailed')}</p>;
  return <img src={pic.url} alt={alt} className="max-h-[70vh] max-w-full rounded-lg object-contain" />;
}

/** Steps through one duplicate group's candidates at full size. */
export function CompareView({ group, index, keeperId, onNavigate, onSelectKeeper, onClose }: CompareViewProps) {
  const { t } = useTranslation('library');
  const locale = useInterfaceLocale();
  const candidate = group.candidates[index];
  const count = group.candidates.length;

  useEffect(() => {
    if (!candidate) onClose();
  }, [candidate, onClose]);

  const layerRef = useRef<HTMLDivElement>(null);
  useViewerKeys(layerRef, index, count, onNavigate, onClose);

  if (!candidate) return null;
  const dims = `${candidate.width ?? '?'} × ${candidate.height ?? '?'}`;
  const facts = [dims, typeof candidate.sizeBytes === 'number' ? formatSize(candidate.sizeBytes) : null, formatTakenDate(candidate.takenAt, locale) || null, t('findDuplicates.compareCounter', { current: index + 1, total: count })]
    .filter(Boolean)
    .join(' · ');

  return (
    <div role="presentation" ref={layerRef} data-testid="compare-backdrop" className="fixed inset-0 z-[70] flex items-center justify-center bg-black/85" onClick={onClose}>
      <div role="presentation" className="flex max-h-full max-w-full flex-col items-center gap-3 p-4" onClick={(e) => e.stopPropagation()}>
        <div data-testid="compare-row" className="flex items-center gap-3">
          <button type="button" aria-label={t('lightbox.previous')} {...stepButton(index > 0, () => onNavigate(index - 1))} className="rounded-full bg-white/10 px-3 py-2 text-2xl text-white aria-disabled:opacity-30">
            ‹
          </button>
          <ComparePicture id={candidate.id} alt={candidate.filename} />
          <button type="button" aria-label={t('lightbox.next')} {...stepButton(index < count - 1, () => onNavigate(index + 1))} className="rounded-full bg-white/10 px-3 py-2 text-2xl text-white aria-disabled:opacity-30">
            ›
          </button>
        </div>
        <div className="rounded-lg bg-black/60 px-4 py-2 text-center text-sm text-white">
          <p className="font-medium">{candidate.filename}</p>
          <p className="text-white/70">{facts}</p>
          {keeperId === candidate.id ? (
            <span className="mt-1 inline-block rounded bg-status-green px-2 py-0.5 text-xs font-semibold">{t('findDuplicates.keeperBadge')}</span>
          ) : (
            <button type="button" onClick={() => onSelectKeeper(candidate.id)} className="mt-1 rounded bg-accent px-2 py-0.5 text-xs font-semibold">
              {t('findDuplicates.keepThisOne')}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
