// The changes a person's panel makes to the person: the cover photo, the name, and deleting them.
import { useState } from 'react';
import { requestOk } from '../../api/request';
import type { MediaFile, PersonProfile } from '../../api/records';
import { personWork, useSharedAction } from '../../api/sharedAction';
import { isDuplicateName } from './faceMatch';
import { sameId, seg } from './model';
import type { ProfileUpdate } from './useProfilePhotos';

export interface ProfileEditCallbacks {
  onRename: (profileId: PersonProfile['id'], name: string) => void;
  onDelete: (profileId: PersonProfile['id']) => void;
  onUpdate: ProfileUpdate;
}

export type ProfileEdits = ReturnType<typeof useProfileEdits>;

export function useProfileEdits(
  profile: PersonProfile,
  profiles: readonly Pick<PersonProfile, 'id' | 'name'>[],
  { onRename, onDelete, onUpdate }: ProfileEditCallbacks,
) {
  const profileId = profile.id;
  const [coverMode, setCoverMode] = useState(false);
  // The edits outlive the panel: the list learns their result even when the panel closed
  // first, and a failure then is said wherever the user is, naming the person and the edit.
  const cover = useSharedAction(personWork(profileId, 'cover', profile.name), '[PeoplePage] profile photo change failed:', { showsError: true });
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState('');
  const rename = useSharedAction(personWork(profileId, 'rename', profile.name), '[PeoplePage] rename failed:', { showsError: true });
  const [confirmDelete, setConfirmDelete] = useState(false);
  const removal = useSharedAction(personWork(profileId, 'remove', profile.name), '[PeoplePage] delete person failed:', {
    onTold: (told) => {
      if (told.failed) setConfirmDelete(false);
    },
  });

  const toggleCoverMode = () => {
    setCoverMode((m) => !m);
    cover.clearError();
  };

  const chooseCover = async (file: MediaFile) => {
    if (cover.busy) return;
    if (sameId(profile.thumbnailId, file.id)) {
      setCoverMode(false);
      return;
    }
    const done = await cover.run(
      () => requestOk(`/api/faces/profiles/${seg(profileId)}`, { method: 'PATCH', body: JSON.stringify({ thumbnailFileId: file.id }) }),
      { apply: () => onUpdate(profileId, { thumbnailId: file.id }) },
    );
    if (done) setCoverMode(false);
  };

  // The same refusal as the add-person dialog: a name another person has.
  const nameTaken = renaming && isDuplicateName(draft, profiles.filter((p) => !sameId(p.id, profileId)));

  // While a rename is out (from this panel or one closed since) the name shown is the one being
  // saved; a field opened now would offer the old name and rename the person back.
  const startRename = () => {
    if (rename.busy) return;
    setDraft(profile.name);
    rename.clearError();
    setRenaming(true);
  };
  // While a new name is being saved the field keeps it: going back to the old one now would
  // show a name that the answer is about to replace.
  const cancelRename = () => {
    if (rename.busy) return;
    setRenaming(false);
    rename.clearError();
  };

  const saveName = async () => {
    const name = draft.trim();
    if (name === '' || name === profile.name) {
      cancelRename();
      return;
    }
    if (nameTaken) return;
    const done = await rename.run(() => requestOk(`/api/faces/profiles/${seg(profileId)}`, { method: 'PATCH', body: JSON.stringify({ name }) }), {
      saving: name,
      apply: () => onRename(profileId, name),
    });
    if (done) setRenaming(false);
  };

  // The first press asks for a second one.
  const deletePerson = async () => {
    if (!confirmDelete) {
      removal.clearError();
      setConfirmDelete(true);
      return;
    }
    await removal.run(() => requestOk(`/api/faces/profiles/${seg(profileId)}`, { method: 'DELETE' }), {
      apply: () => onDelete(profileId),
    });
  };

  return {
    coverMode,
    setCoverMode,
    coverBusy: cover.busy,
    coverError: cover.error !== null,
    toggleCoverMode,
    chooseCover,
    renaming,
    draft,
    setDraft,
    nameTaken,
    rename,
    startRename,
    cancelRename,
    saveName,
    removal,
    confirmDelete,
    setConfirmDelete,
    deletePerson,
  };
}
