// The foot of a person's panel: export of the ticked photos while selecting, else export, add and delete.
import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { useSafeAnswer } from '../../components/safeAnswer';
import { SelectionToolbar } from '../export/SelectionToolbar';
import type { PhotoSelection } from './usePhotoSelection';
import type { ProfileEdits } from './useProfileEdits';

export interface ProfileFooterProps {
  selection: PhotoSelection;
  edits: ProfileEdits;
  /** Said above the buttons: a failed export load, delete or photo removal. */
  error: string | null;
  canExport: boolean;
  onExportAll: () => void;
  onExportSelected: () => void;
  onAddPhoto: () => void;
}

export function ProfileFooter({ selection, edits, error, canExport, onExportAll, onExportSelected, onAddPhoto }: ProfileFooterProps) {
  const { t } = useTranslation('people');
  const { confirmDelete } = edits;
  const deleting = edits.removal.busy;
  const cancel = useSafeAnswer(confirmDelete && !deleting);
  return (
    <footer className="border-t border-border-subtle p-3">
      {selection.selecting ? (
        <SelectionToolbar
          count={selection.selected.size}
          actions={[{ id: 'export-selected', label: t('profile.exportSelected'), variant: 'primary', onClick: onExportSelected }]}
          clearLabel={t('profile.clearSelection')}
          onClear={selection.clear}
        />
      ) : (
        <div className="flex flex-wrap items-center gap-2 text-sm">
          {error !== null && (
            <p role="alert" className="w-full text-xs text-status-red">
              {error}
            </p>
          )}
          <button type="button" disabled={!canExport} onClick={onExportAll} className="rounded-md border border-border px-2 py-1 text-text-primary disabled:opacity-50">
            {t('profile.export')}
          </button>
          <button type="button" onClick={onAddPhoto} className="rounded-md border border-border px-2 py-1 text-text-primary">
            {t('profile.addPhoto')}
          </button>
          <button
            data-destructive
            type="button"
            disabled={deleting}
            title={confirmDelete ? t('profile.confirmDeleteTooltip') : undefined}
            onClick={() => void edits.deletePerson()}
            className={clsx('ml-auto rounded-md px-2 py-1', confirmDelete ? 'bg-status-red text-white' : 'text-status-red hover:bg-surface-raised')}
          >
            {deleting ? t('profile.deleting') : confirmDelete ? t('profile.confirmDelete') : t('profile.deletePerson')}
          </button>
          {confirmDelete && !deleting && (
            <button ref={cancel} type="button" onClick={() => edits.setConfirmDelete(false)} className="px-2 py-1 text-text-secondary">
              {t('common:action.cancel')}
            </button>
          )}
        </div>
      )}
    </footer>
  );
}
