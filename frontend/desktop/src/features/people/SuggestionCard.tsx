// A group of similar faces that may be one person, offered for naming.
import { MoreHorizontal } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useMenuButton } from '../../components/useMenuButton';
import type { PersonProfile } from '../../api/records';
import type { ClusterSuggestion, SampleFile } from './model';
import { ProfileAvatar } from './PersonCard';
import { ThumbnailImage } from './ThumbnailImage';
import { useSuggestionCard, type SuggestionCardEvents } from './useSuggestionCard';

export interface SuggestionCardProps extends SuggestionCardEvents {
  suggestion: ClusterSuggestion;
  profiles: readonly PersonProfile[];
  onOpenPhoto: (sample: SampleFile) => void;
  onAddNew: () => void;
}

const AVATARS_SHOWN = 5;

export function SuggestionCard({ suggestion, profiles, onOpenPhoto, onAddNew, onNamed, onFaceRemoved, onDismissed, onHidden }: SuggestionCardProps) {
  const { t } = useTranslation('people');
  const { clusterId } = suggestion;
  const { menuOpen, setMenuOpen, cardError, expanded, setExpanded, showAll, setShowAll, assigning, assignError, dismissing, hide, removeFace, assign, dismiss } =
    useSuggestionCard(clusterId, { onNamed, onFaceRemoved, onDismissed, onHidden });
  const menu = useMenuButton(menuOpen, setMenuOpen);
  const samples = suggestion.sampleFiles.slice(0, 4);
  const first = suggestion.sampleFiles[0];

  const nameThis = () => {
    if (profiles.length === 0) onAddNew();
    else setExpanded(true);
  };
  const avatars = showAll ? profiles : profiles.slice(0, AVATARS_SHOWN);

  return (
    <div data-testid="suggestion-card" data-cluster-id={String(clusterId)} className="relative flex flex-col gap-2 rounded-lg border border-border-subtle bg-surface p-3">
      <div className="flex items-center justify-between">
        <div {...menu.wrapperProps} className="relative">
          <button
            {...menu.buttonProps}
            aria-label={t('suggestion.moreOptions')}
            className="rounded px-1 text-text-tertiary hover:bg-surface-raised"
          >
            <MoreHorizontal className="h-4 w-4" aria-hidden="true" />
          </button>
          {menuOpen && (
            <div {...menu.menuProps} className="absolute left-0 z-10 mt-1 w-56 rounded-md border border-border bg-surface-overlay p-2 text-sm shadow-lg">
              <p className="mb-1 text-xs text-text-tertiary">{t('suggestion.hideGroupHint')}</p>
              <button type="button" role="menuitem" onClick={() => void hide()} className="w-full rounded px-2 py-1 text-left text-text-primary hover:bg-surface-raised">
                {t('suggestion.hideGroup')}
              </button>
            </div>
          )}
        </div>
        {/* Dismiss deletes the group. */}
        <button
          data-destructive
          type="button"
          aria-label={t('suggestion.dismissTooltip')}
          title={t('suggestion.dismissTooltip')}
          disabled={dismissing}
          onClick={() => void dismiss()}
          className="rounded px-1 text-text-tertiary hover:bg-surface-raised disabled:opacity-50"
        >
          {dismissing ? '…' : '✕'}
        </button>
      </div>
      {cardError !== null && (
        <p role="alert" className="text-xs text-status-red">
          {cardError}
        </p>
      )}
      <div className="grid grid-cols-2 gap-1">
        {[0, 1, 2, 3].map((i) => {
          const sample = samples[i];
          if (!sample) {
            return (
              <div key={`empty-${i}`} className="flex aspect-square items-center justify-center rounded bg-surface-raised text-text-tertiary">
                —
              </div>
            );
          }
          return (
            <div key={String(sample.faceId)} className="group relative aspect-square overflow-hidden rounded bg-surface-raised">
              <button type="button" aria-label={t('photoView.open')} onClick={() => onOpenPhoto(sample)} className="h-full w-full">
                <ThumbnailImage fileId={sample.fileId} alt="" />
              </button>
              <button
                data-destructive
                type="button"
                title={t('suggestion.removeFromCluster')}
                aria-label={t('suggestion.removeFromCluster')}
                data-remove-face={String(sample.faceId)}
                onClick={() => void removeFace(sample.faceId)}
                className="absolute right-0.5 top-0.5 rounded-full bg-black/60 px-1 text-xs text-white opacity-0 group-hover:opacity-100 focus:opacity-100"
              >
                ✕
              </button>
            </div>
          );
        })}
      </div>
      <p className="text-xs text-text-tertiary">{t('common:count.photo', { count: suggestion.fileCount })}</p>
      {!expanded ? (
        <button
          type="button"
          // Without persons it opens the add-person dialog for the group, which needs a sample.
          disabled={profiles.length === 0 && !first}
          onClick={nameThis}
          className="rounded-md bg-accent px-2 py-1 text-sm text-white hover:bg-accent-hover disabled:opacity-50"
        >
          {t('suggestion.namePerson')}
        </button>
      ) : (
        <div className="flex flex-col gap-2">
          {profiles.length > 0 && (
            <>
              <p className="text-xs text-text-secondary">{t('suggestion.addToExisting')}</p>
              <div className="flex flex-wrap items-center gap-1">
                {avatars.map((p) => (
                  <button key={String(p.id)} type="button" title={p.name} aria-label={p.name} disabled={assigning} onClick={() => void assign(p.id)} className="rounded-full disabled:opacity-50">
                    <ProfileAvatar profile={p} className="h-7 w-7" />
                  </button>
                ))}
                {!showAll && profiles.length > AVATARS_SHOWN && (
                  <button type="button" onClick={() => setShowAll(true)} className="h-7 rounded-full bg-surface-raised px-2 text-xs text-text-secondary">
                    +{profiles.length - AVATARS_SHOWN}
                  </button>
                )}
              </div>
              {assignError && <p className="text-xs text-status-red">{t('suggestion.assignError')}</p>}
              <p className="text-xs text-text-tertiary">{t('suggestion.orCreateNew')}</p>
            </>
          )}
          <button type="button" disabled={!first} onClick={onAddNew} className="rounded-md border border-border px-2 py-1 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50">
            {t('suggestion.addAsNewPerson')}
          </button>
          <button
            type="button"
            onClick={() => {
              setExpanded(false);
              setShowAll(false);
            }}
            className="text-xs text-text-tertiary hover:underline"
          >
            {t('suggestion.collapse')}
          </button>
        </div>
      )}
    </div>
  );
}
