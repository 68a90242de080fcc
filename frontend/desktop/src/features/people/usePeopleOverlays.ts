// Which panel or dialog the people page shows over its lists, and for what.
import { useEffect, useRef, useState } from 'react';
import type { PersonProfile } from '../../api/records';
import type { ClusterId } from './model';

export type AddPersonTarget =
  | { kind: 'empty'; key: number }
  | { kind: 'face'; key: number; face: unknown }
  | { kind: 'group'; key: number; clusterId: ClusterId; fileId: number; faceId: ClusterId };

type AddPersonRequest = AddPersonTarget extends infer T ? (T extends AddPersonTarget ? Omit<T, 'key'> : never) : never;

export interface GroupPhotoTarget {
  clusterId: ClusterId;
  fileId: number;
  faceId: ClusterId;
}

export type PeopleOverlays = ReturnType<typeof usePeopleOverlays>;

export function usePeopleOverlays(rebuildActive: boolean) {
  const [openProfile, setOpenProfile] = useState<PersonProfile | null>(null);
  const [addPerson, setAddPerson] = useState<AddPersonTarget | null>(null);
  const [groupPhoto, setGroupPhoto] = useState<GroupPhotoTarget | null>(null);
  const [faceSearch, setFaceSearch] = useState(false);
  const dialogSeq = useRef(0);

  // A rebuild replaces the people and groups the overlays were opened for, so
  // none of them may come back when it ends.
  useEffect(() => {
    if (!rebuildActive) return;
    setOpenProfile(null);
    setAddPerson(null);
    setGroupPhoto(null);
    setFaceSearch(false);
  }, [rebuildActive]);

  // Each opening is a fresh dialog, even for the same target.
  // eslint-disable-next-line no-restricted-syntax -- a fresh key so each opening mounts a new dialog; it drops no answer
  const openAddPerson = (target: AddPersonRequest) => setAddPerson({ ...target, key: ++dialogSeq.current } as AddPersonTarget);

  return { openProfile, setOpenProfile, addPerson, setAddPerson, openAddPerson, groupPhoto, setGroupPhoto, faceSearch, setFaceSearch };
}
