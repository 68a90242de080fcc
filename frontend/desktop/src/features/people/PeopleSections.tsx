// The people page's sections: the header, the named people, the hidden groups and the suggested groups.
import { User } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { epsFromSlider, sliderFromEps } from './model';
import { HiddenGroupRow } from './PeopleCards';
import { PersonCard } from './PersonCard';
import { SuggestionCard } from './SuggestionCard';
import type { PeopleLists } from './usePeopleLists';
import type { PeopleOverlays } from './usePeopleOverlays';

interface SectionProps {
  lists: PeopleLists;
  overlays: PeopleOverlays;
}

export function PeopleHeader({ lists: { profiles }, overlays }: SectionProps) {
  const { t } = useTranslation('people');
  return (
    <header className="flex flex-wrap items-center gap-3">
      <h1 className="text-2xl font-semibold text-text-primary">{t('title')}</h1>
      {profiles.length > 0 && <span className="text-sm text-text-secondary">{t('header.named', { count: profiles.length })}</span>}
      <div className="ml-auto flex gap-2">
        <button type="button" onClick={() => overlays.setFaceSearch(true)} className="rounded-md border border-border px-3 py-1 text-sm text-text-primary hover:bg-surface-raised">
          {t('header.searchByFace')}
        </button>
        <button type="button" onClick={() => overlays.openAddPerson({ kind: 'empty' })} className="rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover">
          {t('header.addPerson')}
        </button>
      </div>
    </header>
  );
}

export function NamedPeople({ lists: { profiles }, overlays }: SectionProps) {
  const { t } = useTranslation('people');
  if (profiles.length === 0) return null;
  return (
    <section>
      <h2 className="mb-2 text-lg font-semibold text-text-primary">{t('section.named')}</h2>
      <div className="grid gap-2" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(112px, 1fr))' }}>
        {profiles.map((p) => (
          <PersonCard key={String(p.id)} profile={p} onOpen={() => overlays.setOpenProfile(p)} />
        ))}
      </div>
    </section>
  );
}

export function HiddenGroups({ lists: { hidden, restore } }: { lists: PeopleLists }) {
  const { t } = useTranslation('people');
  if (hidden.length === 0) return null;
  return (
    <section>
      <h2 className="mb-2 text-lg font-semibold text-text-primary">{t('hidden.title')}</h2>
      <ul>
        {hidden.map((h) => (
          <HiddenGroupRow key={String(h.clusterId)} group={h} onRestore={() => restore(h.clusterId)} />
        ))}
      </ul>
    </section>
  );
}

export function PeopleEmpty() {
  const { t } = useTranslation('people');
  return (
    <div data-testid="people-empty" className="flex flex-col items-center gap-2 py-16 text-center text-text-tertiary">
      <User className="h-16 w-16" aria-hidden="true" />
      <p className="font-medium text-text-secondary">{t('empty.title')}</p>
      <p className="max-w-md text-sm">{t('empty.description')}</p>
    </div>
  );
}

/** The suggested groups, with the strictness slider that groups faces again. */
export function SuggestedGroups({ lists, overlays }: SectionProps) {
  const { t } = useTranslation('people');
  const { profiles, suggestions, preparing, reclustering } = lists;
  return (
    <section data-testid="people-suggestions">
      <h2 className="text-lg font-semibold text-text-primary">{t('section.suggestions')}</h2>
      <p data-testid="people-suggestions-status" className="mb-2 text-sm text-text-secondary">
        {preparing ? t('preparing') : suggestions.length > 0 ? t('suggestions.hint') : t('suggestions.empty')}
      </p>
      <div className="mb-3 flex flex-wrap items-center gap-2 text-sm text-text-secondary">
        <span>{t('suggestions.strict')}</span>
        <input
          type="range"
          min={0}
          max={1}
          step={0.01}
          aria-label={t('recluster.distance')}
          data-testid="people-eps"
          value={sliderFromEps(lists.eps)}
          onChange={(e) => lists.setEps(epsFromSlider(Number(e.target.value)))}
        />
        <span>{t('suggestions.loose')}</span>
        <button
          type="button"
          disabled={reclustering}
          onClick={() => void lists.recompute()}
          className="rounded-md border border-border px-3 py-1 text-text-primary hover:bg-surface-raised disabled:opacity-50"
        >
          {reclustering ? t('suggestions.computing') : t('suggestions.recompute')}
        </button>
      </div>
      {reclustering && (
        <p role="status" className="mb-3 flex items-center gap-2 text-sm text-text-secondary">
          <span className="h-2 w-2 animate-pulse rounded-full bg-accent" aria-hidden="true" />
          {t('suggestions.recomputing')}
        </p>
      )}
      {lists.recomputeError !== null && (
        <p role="alert" className="mb-3 text-sm text-status-red" data-testid="people-recompute-error">
          {lists.recomputeError}
        </p>
      )}
      <div className="grid gap-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(160px, 1fr))' }}>
        {suggestions.map((s) => (
          <SuggestionCard
            key={String(s.clusterId)}
            suggestion={s}
            profiles={profiles}
            onOpenPhoto={(sample) => overlays.setGroupPhoto({ clusterId: s.clusterId, fileId: sample.fileId, faceId: sample.faceId })}
            onAddNew={() => {
              const first = s.sampleFiles[0];
              if (first) overlays.openAddPerson({ kind: 'group', clusterId: s.clusterId, fileId: first.fileId, faceId: first.faceId });
            }}
            onNamed={(p) => lists.groupNamed(s.clusterId, p)}
            onFaceRemoved={(faceId) => lists.faceRemoved(s.clusterId, faceId)}
            onDismissed={() => lists.dismissed(s.clusterId)}
            onHidden={() => lists.hid(s)}
          />
        ))}
      </div>
    </section>
  );
}
