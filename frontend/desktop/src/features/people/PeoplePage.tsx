import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { blockWebContextMenu } from '../../layout/contextMenu';
import { pairKey, sidePhotoCount } from './model';
import { MergeSuggestionCard } from './MergeSuggestionCard';
import { PeopleNotice, PeopleRebuildScreen } from './PeopleCards';
import { PeopleOverlays } from './PeopleOverlays';
import { HiddenGroups, NamedPeople, PeopleEmpty, PeopleHeader, SuggestedGroups } from './PeopleSections';
import { useFaceRebuildStatus } from './useFaceRebuildStatus';
import { useMergeReview, useNotice } from './useMergeReview';
import { usePeopleLists } from './usePeopleLists';
import { usePeopleOverlays } from './usePeopleOverlays';

export function PeoplePage() {
  const rebuild = useFaceRebuildStatus();
  const ready = rebuild.status !== null && !rebuild.active;
  const { t } = useTranslation('people');
  useEffect(() => blockWebContextMenu(), []);
  const overlays = usePeopleOverlays(rebuild.active);
  const notice = useNotice();
  const lists = usePeopleLists(ready, !rebuild.active && rebuild.error === null);
  const merge = useMergeReview(lists, notice.show);

  if (rebuild.active || rebuild.error !== null) return <PeopleRebuildScreen status={rebuild.status} error={rebuild.error} />;
  if (lists.loading) {
    return (
      <div className="flex h-full items-center justify-center p-6 text-text-secondary" data-testid="people-loading">
        {t('loading')}
      </div>
    );
  }

  const { offered } = merge;
  const sections = { lists, overlays };

  return (
    <div data-testid="people-page" className="flex flex-col gap-5 p-6">
      {lists.loadError !== null && (
        <p role="alert" className="rounded-md bg-status-red/10 px-3 py-2 text-sm text-status-red">
          {t('loadError', { message: lists.loadError })}
        </p>
      )}
      <PeopleHeader {...sections} />

      {notice.notice && <PeopleNotice text={notice.notice.text} onClose={notice.close} />}

      {offered && (
        <MergeSuggestionCard
          key={pairKey(offered)}
          pair={offered}
          countA={sidePhotoCount(lists.suggestions, offered.clusterA, offered.samplesA)}
          countB={sidePhotoCount(lists.suggestions, offered.clusterB, offered.samplesB)}
          busy={merge.busy}
          onSame={() => void merge.same(offered)}
          onDifferent={() => void merge.different(offered)}
          onSkip={() => merge.skip(pairKey(offered))}
          onUnshowable={() => merge.skip(pairKey(offered))}
        />
      )}

      <NamedPeople {...sections} />
      <HiddenGroups lists={lists} />
      {lists.empty ? <PeopleEmpty /> : <SuggestedGroups {...sections} />}
      <PeopleOverlays {...sections} />
    </div>
  );
}
