// A named person's card, and the round picture it and other lists show.
import clsx from 'clsx';
import { User } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { PersonProfile } from '../../api/records';
import { personWork, useSharedAction } from '../../api/sharedAction';
import { ThumbnailImage } from './ThumbnailImage';

/** A profile's cover as a round picture, else a person symbol. */
export function ProfileAvatar({ profile, className }: { profile: PersonProfile; className: string }) {
  const cover = typeof profile.thumbnailId === 'number' ? profile.thumbnailId : Number(profile.thumbnailId);
  return (
    <span className={clsx('flex shrink-0 items-center justify-center overflow-hidden rounded-full bg-surface-raised text-text-tertiary', className)}>
      {profile.thumbnailId !== null && Number.isSafeInteger(cover) ? <ThumbnailImage fileId={cover} alt={profile.name} /> : <User className="h-1/2 w-1/2" aria-hidden="true" />}
    </span>
  );
}

export function PersonCard({ profile, onOpen }: { profile: PersonProfile; onOpen: () => void }) {
  const { t } = useTranslation('people');
  // A rename still out (its panel may be closed) is shown as the name being saved.
  const rename = useSharedAction(personWork(profile.id, 'rename', profile.name), '[PeoplePage] rename failed:');
  return (
    <button
      type="button"
      data-testid="person-card"
      data-profile-thumbnail={profile.thumbnailId ?? ''}
      onClick={onOpen}
      className="flex min-w-0 flex-col items-center gap-1 rounded-lg p-2 text-center hover:bg-surface-raised"
    >
      <ProfileAvatar profile={profile} className="h-16 w-16" />
      <span className="w-full truncate text-sm font-medium text-text-primary">{rename.saving ?? profile.name}</span>
      <span className="text-xs text-text-tertiary">{rename.busy ? t('common:action.saving') : t('common:count.photo', { count: profile.assignedCount })}</span>
    </button>
  );
}
