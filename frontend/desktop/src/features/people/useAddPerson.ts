// The add-person dialog's state: the reference faces collected from uploads or the library,
// the choice among several faces of one photo, the name, and the save.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { groupWork, SHARED_WORK, useSharedAction } from '../../api/sharedAction';
import { useLatest } from '../../api/useRequest';
import type { PersonProfile } from '../../api/records';
import { useFacesOnlyLibraryBrowse } from './AddPhotoDialog';
import {
  dedupeFaceEmbeddings,
  detectFacesInLibraryFile,
  detectFacesInUpload,
  detectionErrorText,
  isDuplicateName,
  referenceOf,
  toReferenceFace,
  type DetectedFace,
  type EmbedReferenceResult,
  type ReferenceFace,
} from './faceMatch';
import { seg, toAssignedProfile, type ClusterId } from './model';

const post = (body: unknown): RequestInit => ({ method: 'POST', body: JSON.stringify(body) });

export type PhotoSource = 'upload' | 'library';

export interface FaceChoice {
  faces: DetectedFace[];
  note: string;
}

/** Collects reference faces and creates a person, or names a suggested group. */
export interface AddPersonDialogProps {
  /** A face chosen in face search. */
  initialFace?: unknown;
  initialFileId?: number;
  initialFaceId?: ClusterId;
  initialClusterId?: ClusterId;
  profiles: readonly PersonProfile[];
  onClose: () => void;
  onCreated: (profile: PersonProfile, extra?: { namedClusterId?: ClusterId }) => void;
}

export type AddPerson = ReturnType<typeof useAddPerson>;

/**
 * With a group target (`initialClusterId` and `initialFileId`) the group's photo is read once on
 * open and the person is made from the group or the group joins an existing person; otherwise
 * faces are collected one photo at a time. Only the newest detection's answer counts.
 */
export function useAddPerson({ profiles, onClose, onCreated, initialFace, initialFileId, initialFaceId, initialClusterId }: AddPersonDialogProps) {
  const { t } = useTranslation('people');
  const groupTarget = initialClusterId !== undefined && initialFileId !== undefined;
  const [refs, setRefs] = useState<ReferenceFace[]>(() => {
    const face = toReferenceFace(initialFace);
    return face ? [face] : [];
  });
  const [tab, setTab] = useState<PhotoSource>('upload');
  const [detecting, setDetecting] = useState(initialFileId !== undefined);
  const [choice, setChoice] = useState<FaceChoice | null>(null);
  const [clusterUnmatched, setClusterUnmatched] = useState(false);
  const [coverFileId, setCoverFileId] = useState<number | null>(initialFileId ?? null);
  const [name, setName] = useState('');
  const browse = useFacesOnlyLibraryBrowse(initialFileId === undefined && tab === 'library');
  // One save at a time; only the newest detection's answer counts.
  // The save outlives the dialog: the list learns the person even when the dialog was closed meanwhile.
  const saveAction = useSharedAction(
    initialClusterId !== undefined ? groupWork(initialClusterId) : SHARED_WORK.newPerson,
    '[PEOPLE] save person failed:',
    { showsError: true },
  );
  const saving = saveAction.busy;
  // A face check's refusal is this dialog's own; a save's failure is the save's.
  const [checkError, setCheckError] = useState<string | null>(null);
  const error = checkError ?? saveAction.error;
  const setError = (text: string | null) => {
    setCheckError(text);
    if (text === null) saveAction.clearError();
  };
  const detection = useLatest('[PEOPLE] face detection failed:');

  const handleResult = (result: EmbedReferenceResult) => {
    if (result.count === 0 || result.faces.length === 0) {
      setError(t('addPerson.error.noFace'));
      return false;
    }
    const faces = dedupeFaceEmbeddings(result.faces);
    if (groupTarget) setClusterUnmatched(!faces.some((f) => f.matchesCluster));
    if (faces.length === 1) {
      const ref = referenceOf(faces[0]!);
      setRefs((rs) => (initialFileId !== undefined ? [ref] : [...rs, ref]));
      setChoice(null);
    } else if (groupTarget) {
      const matched = faces.find((f) => f.matchesCluster);
      setRefs(matched ? [referenceOf(matched)] : []);
      setChoice({ faces, note: t(matched ? 'addPerson.clusterMatched' : 'addPerson.clusterChoose') });
    } else {
      setChoice({ faces, note: t('addPerson.multipleFaces') });
    }
    return true;
  };

  const detect = (request: (signal: AbortSignal) => Promise<EmbedReferenceResult>, fallback: string, onFaces?: () => void) => {
    setDetecting(true);
    setError(null);
    return detection.run(request, {
      ok: (result) => {
        setDetecting(false);
        // eslint-disable-next-line no-restricted-syntax -- this dialog's own next step, not a parent's list
        if (handleResult(result)) onFaces?.();
      },
      fail: (_text, e) => {
        setDetecting(false);
        setError(detectionErrorText(e, { modelsUnavailable: t('addPerson.error.modelsUnavailable'), fallback }));
      },
    });
  };

  // The group's photo is read when the dialog opens. A remount (React's strict
  // mode) aborts the first read with the unmount and reads again.
  useEffect(() => {
    if (initialFileId === undefined) return;
    void detect((signal) => detectFacesInLibraryFile(initialFileId, initialFaceId, signal), t('addPerson.error.detectFailedLibrary'));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- on opening only: the group's photo is read once
  }, []);

  const upload = (file: File) => void detect((signal) => detectFacesInUpload(file, file.name, signal), t('addPerson.error.detectFailed'));

  const fromLibrary = (fileId: number) =>
    void detect(
      (signal) => detectFacesInLibraryFile(fileId, groupTarget ? initialFaceId : undefined, signal),
      t('addPerson.error.detectFailedLibrary'),
      () => {
        setCoverFileId((c) => c ?? fileId);
        setTab('upload');
      },
    );

  const choose = (face: DetectedFace) => {
    const ref = referenceOf(face);
    if (groupTarget) {
      setRefs([ref]);
      return;
    }
    setRefs((rs) => [...rs, ref]);
    setChoice(null);
  };

  const removeRef = (index: number) => setRefs((rs) => rs.filter((_, j) => j !== index));

  const trimmed = name.trim();
  const duplicate = isDuplicateName(trimmed, profiles);
  const canCreate = refs.length > 0 && trimmed !== '' && !duplicate && !saving;

  // The work answers what the list learns once the person is saved; the dialog closes if still open.
  const save = (work: () => Promise<() => void>) => {
    setCheckError(null);
    return saveAction.run(work, { apply: (learn) => learn(), ok: onClose });
  };

  const create = () => {
    if (!canCreate) return;
    return save(async () => {
      const only = refs.length === 1 ? refs[0]! : null;
      if (groupTarget && only && (only.matchesCluster || clusterUnmatched)) {
        const profile = toAssignedProfile(await requestJson(`/api/faces/clusters/${seg(initialClusterId!)}/create-profile`, post({ name: trimmed })));
        return () => onCreated(profile, { namedClusterId: initialClusterId });
      }
      const body: Record<string, unknown> = { name: trimmed, embeddings: refs.map((r) => r.embedding) };
      if (coverFileId !== null) body.thumbnailFileId = coverFileId;
      else if (refs[0]!.cropBase64) body.referenceCropBase64 = refs[0]!.cropBase64;
      const profile = toAssignedProfile(await requestJson('/api/faces/profiles', post(body)));
      return () => onCreated(profile);
    });
  };

  const addGroupTo = (profile: PersonProfile) =>
    void save(async () => {
      const named = toAssignedProfile(await requestJson(`/api/faces/clusters/${seg(initialClusterId!)}/assign-to-profile`, post({ profileId: profile.id })));
      return () => onCreated(named, { namedClusterId: initialClusterId });
    });

  return {
    groupTarget,
    /** The dialog was opened on a photo of the library (a group's), so there is nothing to pick. */
    fixedPhoto: initialFileId !== undefined,
    profiles,
    refs,
    removeRef,
    tab,
    setTab,
    browse,
    detecting,
    upload,
    fromLibrary,
    choice,
    choose,
    name,
    setName,
    trimmed,
    duplicate,
    canCreate,
    saving,
    error,
    create,
    addGroupTo,
  };
}
