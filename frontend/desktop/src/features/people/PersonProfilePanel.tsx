import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MediaFile, PersonProfile } from '../../api/records';
import { useAction } from '../../api/useRequest';
import { lazyView } from '../../components/lazyView';
import { useModalLayer } from '../../components/ModalLayer';
import type { ProfileFileSummary } from '../export/ExportDialogMount';
import { AddPhotoDialog } from './AddPhotoDialog';
import { ProfileFooter } from './ProfileFooter';
import { ProfileHeader } from './ProfileHeader';
import { ProfilePhotoGrid } from './ProfilePhotoGrid';
import { ProfileViewer } from './ProfileViewer';
import { useFaceConfidencePreference } from './useFaceConfidencePreference';
import { usePhotoSelection } from './usePhotoSelection';
import { useProfileEdits } from './useProfileEdits';
import { loadAllProfileFiles, useProfilePhotos, type ProfileChanges } from './useProfilePhotos';

export type { ProfileChanges };

export interface PersonProfilePanelProps {
  profile: PersonProfile;
  /** Every named person, for refusing a name another one has. */
  profiles?: readonly Pick<PersonProfile, 'id' | 'name'>[];
  onClose: () => void;
  onRename: (profileId: PersonProfile['id'], name: string) => void;
  onDelete: (profileId: PersonProfile['id']) => void;
  onUpdate: (profileId: PersonProfile['id'], changed: ProfileChanges) => void;
}

// Loads on first use, in the chunk the export dialogs share.
const ProfileExportDialogMount = lazyView(() => import('../export/ExportDialogMount').then((m) => m.ProfileExportDialogMount), { name: 'ProfileExportDialogMount' });

export const summaryOf = (f: MediaFile): ProfileFileSummary => ({ id: f.id, filename: f.filename, takenAt: f.takenAt, ingestedAt: f.ingestedAt, mimeType: f.mimeType, deviceId: f.deviceId });

export function PersonProfilePanel({ profile, profiles = [], onClose, onRename, onDelete, onUpdate }: PersonProfilePanelProps) {
  const { t } = useTranslation('people');
  const profileId = profile.id;
  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onClose, asked: true });
  const selection = usePhotoSelection();
  const edits = useProfileEdits(profile, profiles, { onRename, onDelete, onUpdate });
  const exporting = useAction('[PeoplePage] profile export load failed:', (error) => t('common:error.loadFailed', { error }));
  const [viewerIndex, setViewerIndex] = useState<number | null>(null);
  const [exportDialog, setExportDialog] = useState<{ ids: number[]; files: ProfileFileSummary[] } | null>(null);
  const [addingPhoto, setAddingPhoto] = useState(false);
  const showConfidence = useFaceConfidencePreference();
  const photos = useProfilePhotos(profile, onUpdate, t);
  const { files } = photos;

  const exportAll = () =>
    exporting.run(() => loadAllProfileFiles(profileId), {
      ok: (all) => setExportDialog({ ids: all.map((f) => f.id), files: all.map(summaryOf) }),
    });

  const exportSelected = () => {
    const chosen = files.filter((f) => selection.selected.has(f.id));
    setExportDialog({ ids: chosen.map((f) => f.id), files: chosen.map(summaryOf) });
  };

  return (
    <div ref={layerRef} className="fixed inset-0 z-50" onContextMenu={(e) => e.preventDefault()}>
      <div role="presentation" className="absolute inset-0 bg-black/40" data-testid="profile-backdrop" onClick={onClose} />
      <aside data-testid="person-profile-panel" className="absolute right-0 top-0 flex h-full w-[320px] flex-col bg-surface shadow-xl">
        <ProfileHeader profile={profile} edits={edits} photos={photos} onClose={onClose} />
        <div className="flex-1 overflow-y-auto p-3">
          <ProfilePhotoGrid cover={profile.thumbnailId} photos={photos} edits={edits} selection={selection} showConfidence={showConfidence} onOpen={setViewerIndex} />
        </div>
        <ProfileFooter
          selection={selection}
          edits={edits}
          error={exporting.error ?? edits.removal.error ?? photos.removeError}
          canExport={!(photos.loading || exporting.busy || photos.total === 0)}
          onExportAll={() => void exportAll()}
          onExportSelected={exportSelected}
          onAddPhoto={() => setAddingPhoto(true)}
        />
      </aside>

      {viewerIndex !== null && files[viewerIndex] && <ProfileViewer files={files} index={viewerIndex} onIndex={setViewerIndex} onClose={() => setViewerIndex(null)} />}
      {addingPhoto && (
        <AddPhotoDialog
          profileId={profileId}
          profileName={profile.name}
          onClose={() => setAddingPhoto(false)}
          onAssigned={(count) => {
            onUpdate(profileId, { assignedCount: count });
            void photos.loadFirst();
          }}
        />
      )}
      {exportDialog && (
        <ProfileExportDialogMount source="profile" fileIds={exportDialog.ids} files={exportDialog.files} personName={profile.name} onClose={() => setExportDialog(null)} />
      )}
    </div>
  );
}
