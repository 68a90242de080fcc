// Two face groups that may be one person, shown side by side for the user to decide.
import clsx from 'clsx';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { pairKey, type MergeSuggestion, type SampleFile } from './model';
import { useFaceCrops } from './useFaceCrops';

export interface MergeSuggestionCardProps {
  pair: MergeSuggestion;
  countA: number;
  countB: number;
  busy: boolean;
  onSame: () => void;
  onDifferent: () => void;
  onSkip: () => void;
  onUnshowable: () => void;
}

function CropSide({ crops, count }: { crops: { faceId: SampleFile['faceId']; src: string }[]; count: number }) {
  const { t } = useTranslation('people');
  return (
    <div className="flex flex-col items-center gap-1">
      <div className="flex gap-1">
        {crops.map((c) => (
          <img key={String(c.faceId)} src={c.src} alt="" data-face-crop={String(c.faceId)} className="h-16 w-16 rounded-full object-cover" />
        ))}
      </div>
      <span className="text-xs text-text-tertiary">{t('common:count.photo', { count })}</span>
    </div>
  );
}

export function MergeSuggestionCard({ pair, countA, countB, busy, onSame, onDifferent, onSkip, onUnshowable }: MergeSuggestionCardProps) {
  const { t } = useTranslation('people');
  const a = useFaceCrops(pair.samplesA.map((s) => s.faceId));
  const b = useFaceCrops(pair.samplesB.map((s) => s.faceId));
  const failed = a.status === 'failed' || b.status === 'failed';
  useEffect(() => {
    // Reported once per pair (the page mounts a card per pair); it then offers the next one.
    if (failed) onUnshowable();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per failure; a new callback from the page is no new failure
  }, [failed]);
  if (a.status !== 'ready' || b.status !== 'ready') return null;
  const button = 'rounded-md px-3 py-1 text-sm disabled:opacity-50';
  return (
    <section data-testid="merge-suggestion" data-merge-pair={pairKey(pair)} className="flex flex-col items-center gap-3 rounded-lg border border-border-subtle bg-surface p-4">
      <p className="font-medium text-text-primary">{t('merge.title')}</p>
      <div className="flex items-center gap-4">
        <CropSide crops={a.crops} count={countA} />
        <span className="text-lg text-text-tertiary">=?</span>
        <CropSide crops={b.crops} count={countB} />
      </div>
      <div className="flex gap-2">
        {/* Joins the two groups into one person. */}
        <button data-destructive type="button" disabled={busy} onClick={onSame} className={clsx(button, 'bg-accent text-white hover:bg-accent-hover')}>
          {t('merge.same')}
        </button>
        <button type="button" disabled={busy} onClick={onDifferent} className={clsx(button, 'border border-border text-text-primary hover:bg-surface-raised')}>
          {t('merge.different')}
        </button>
        <button type="button" disabled={busy} onClick={onSkip} className={clsx(button, 'text-text-secondary hover:bg-surface-raised')}>
          {t('merge.skip')}
        </button>
      </div>
    </section>
  );
}
