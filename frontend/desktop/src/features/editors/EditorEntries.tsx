// The editor entries of the library's context menu for one photo or video.
import { useTranslation } from 'react-i18next';
import type { GridItem } from '../library/gridItem';
import { editorLabel, KESTRUM_RECOMMENDED, photoPlatformDefault, VIMBREL_RECOMMENDED } from './editors';
import { editWithPhotoEditor, editWithVideoEditor, openEditorPicker, useEditorStore } from './editorStore';

const ITEM = 'flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm text-text-primary hover:bg-surface-overlay';

function Entry({ label, recommended, onClick }: { label: string; recommended?: string; onClick: () => void }) {
  return (
    <button type="button" role="menuitem" onClick={onClick} className={ITEM}>
      <span>{recommended ? `${label}…` : label}</span>
      {recommended && <span className="rounded-full bg-accent-subtle px-1.5 py-0.5 text-[10px] font-semibold uppercase text-accent">{recommended}</span>}
    </button>
  );
}

export interface EditorEntriesProps {
  file: GridItem;
  kind: 'photo' | 'video';
  closeMenu: () => void;
}

export function EditorEntries({ file, kind, closeMenu }: EditorEntriesProps) {
  const { t } = useTranslation('library');
  const photoDefault = useEditorStore((s) => s.photoDefault);
  const videoDefault = useEditorStore((s) => s.videoDefault);
  const run = (action: () => void) => () => {
    closeMenu();
    action();
  };

  if (kind === 'photo') {
    const second = photoDefault.isVimbrel ? photoPlatformDefault() : VIMBREL_RECOMMENDED;
    return (
      <>
        <Entry label={t('photoEditor.menuDefault', { editor: editorLabel(photoDefault) })} onClick={run(() => void editWithPhotoEditor(photoDefault, file.id))} />
        <Entry
          label={t('photoEditor.menuDefault', { editor: editorLabel(second) })}
          recommended={photoDefault.isVimbrel ? undefined : t('photoEditor.recommended')}
          onClick={run(() => void editWithPhotoEditor(second, file.id))}
        />
        <Entry label={t('photoEditor.menuWith')} onClick={run(() => void openEditorPicker('photo', file.id))} />
      </>
    );
  }
  return (
    <>
      <Entry label={t('videoEditor.menuDefault', { editor: editorLabel(videoDefault) })} onClick={run(() => void editWithVideoEditor(videoDefault, file.id))} />
      {!videoDefault.isKestrum && (
        <Entry
          label={t('videoEditor.menuDefault', { editor: KESTRUM_RECOMMENDED.name })}
          recommended={t('videoEditor.recommended')}
          onClick={run(() => void editWithVideoEditor(KESTRUM_RECOMMENDED, file.id))}
        />
      )}
      <Entry label={t('videoEditor.menuWith')} onClick={run(() => void openEditorPicker('video', file.id))} />
    </>
  );
}
