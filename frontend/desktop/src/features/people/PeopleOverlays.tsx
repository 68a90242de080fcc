// The panel and dialogs the people page opens over its lists.
import { lazyView } from '../../components/lazyView';
import { sameId } from './model';
import { PersonProfilePanel } from './PersonProfilePanel';
import type { PeopleLists } from './usePeopleLists';
import type { PeopleOverlays as Overlays } from './usePeopleOverlays';

// The face dialogs load on first use, each its own chunk.
const AddPersonDialog = lazyView(() => import('./AddPersonDialog').then((m) => m.AddPersonDialog), { name: 'AddPersonDialog' });
const GroupPhotoDialog = lazyView(() => import('./GroupPhotoDialog').then((m) => m.GroupPhotoDialog), { name: 'GroupPhotoDialog' });
const FaceSearchDialog = lazyView(() => import('./FaceSearchDialog').then((m) => m.FaceSearchDialog), { name: 'FaceSearchDialog' });

export function PeopleOverlays({ lists, overlays }: { lists: PeopleLists; overlays: Overlays }) {
  const { profiles, setProfiles, refreshAfterChange, groupNamed, profileCreated, faceRemoved } = lists;
  const { openProfile, setOpenProfile, addPerson, setAddPerson, openAddPerson, groupPhoto, setGroupPhoto, faceSearch, setFaceSearch } = overlays;
  return (
    <>
      {openProfile && (
        <PersonProfilePanel
          key={String(openProfile.id)}
          profile={openProfile}
          profiles={profiles}
          onClose={() => setOpenProfile(null)}
          onRename={(id, name) => {
            setProfiles((ps) => ps.map((p) => (sameId(p.id, id) ? { ...p, name } : p)));
            setOpenProfile((p) => (p && sameId(p.id, id) ? { ...p, name } : p));
          }}
          onDelete={(id) => {
            setProfiles((ps) => ps.filter((p) => !sameId(p.id, id)));
            setOpenProfile(null);
            refreshAfterChange();
          }}
          onUpdate={(id, changed) => {
            setProfiles((ps) => ps.map((p) => (sameId(p.id, id) ? { ...p, ...changed } : p)));
            setOpenProfile((p) => (p && sameId(p.id, id) ? { ...p, ...changed } : p));
          }}
        />
      )}

      {addPerson && (
        <AddPersonDialog
          key={addPerson.key}
          initialFace={addPerson.kind === 'face' ? addPerson.face : undefined}
          initialFileId={addPerson.kind === 'group' ? addPerson.fileId : undefined}
          initialFaceId={addPerson.kind === 'group' ? addPerson.faceId : undefined}
          initialClusterId={addPerson.kind === 'group' ? addPerson.clusterId : undefined}
          profiles={profiles}
          onClose={() => setAddPerson(null)}
          onCreated={(profile, extra) => {
            if (extra?.namedClusterId !== undefined) groupNamed(extra.namedClusterId, profile);
            else profileCreated(profile);
          }}
        />
      )}

      {groupPhoto && (
        <GroupPhotoDialog
          clusterId={groupPhoto.clusterId}
          fileId={groupPhoto.fileId}
          groupFaceId={groupPhoto.faceId}
          profiles={profiles}
          onClose={() => setGroupPhoto(null)}
          onNamed={(p) => groupNamed(groupPhoto.clusterId, p)}
          onProfileCreated={profileCreated}
          onRemoved={() => faceRemoved(groupPhoto.clusterId, groupPhoto.faceId)}
        />
      )}

      {faceSearch && (
        <FaceSearchDialog
          onClose={() => setFaceSearch(false)}
          onSaveProfile={(face) => {
            setFaceSearch(false);
            openAddPerson({ kind: 'face', face });
          }}
        />
      )}
    </>
  );
}
