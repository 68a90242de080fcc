// The photo and video editor pickers of the library page.
import { useTranslation } from 'react-i18next';
import { isWindowsAgent, type PhotoEditor, type VideoEditor } from './editors';
import {
  chooseEditorApplication,
  closeKestrumDownload,
  closePhotoPicker,
  closeVideoPicker,
  editWithPhotoEditor,
  editWithVideoEditor,
  hidePhotoEditor,
  hideVideoEditor,
  offerKestrumDownload,
  offerVimbrelDownload,
  setPhotoDefault,
  setVideoDefault,
  useEditorStore,
} from './editorStore';
import { Picker, type Entry } from './EditorPickerDialog';

export function PhotoPicker() {
  const { t } = useTranslation('library');
  const state = useEditorStore((s) => s.photo);
  const defaultId = useEditorStore((s) => s.photoDefault.id);
  const fileId = useEditorStore((s) => s.photoFileId);
  const windows = isWindowsAgent();
  return (
    <Picker<PhotoEditor>
      kind="photo"
      state={state}
      defaultId={defaultId}
      titleId="photo-editor-picker-title"
      title={t('photoEditor.pickerTitle')}
      intro={t('photoEditor.pickerIntro')}
      hint={windows ? t('photoEditor.windowsBrowseHint') : undefined}
      chooseLabel={windows ? t('photoEditor.browseApplication') : t('photoEditor.chooseApplication')}
      getLabel={state.loading || state.entries.some((e) => e.isVimbrel) ? null : t('photoEditor.getVimbrel')}
      cancelLabel={t('vimbrel.cancel')}
      rowAttribute
      onClose={() => closePhotoPicker()}
      onEdit={(e) => fileId !== null && void editWithPhotoEditor(e, fileId)}
      onSetDefault={setPhotoDefault}
      onHide={hidePhotoEditor}
      onChoose={() => void chooseEditorApplication('photo')}
      onGet={offerVimbrelDownload}
      onEscape={() => closePhotoPicker()}
    />
  );
}

// Escape over the video picker or the Kestrum download closes both.
export function closeVideoEditorOverlays() {
  closeVideoPicker();
  closeKestrumDownload();
}

export function VideoPicker() {
  const { t } = useTranslation('library');
  const state = useEditorStore((s) => s.video);
  const defaultId = useEditorStore((s) => s.videoDefault.id);
  const fileId = useEditorStore((s) => s.videoFileId);
  return (
    <Picker<VideoEditor & Entry>
      kind="video"
      state={state}
      defaultId={defaultId}
      titleId="video-editor-picker-title"
      title={t('videoEditor.pickerTitle')}
      intro={t('videoEditor.pickerIntro')}
      chooseLabel={t('videoEditor.chooseApplication')}
      getLabel={state.loading || state.entries.some((e) => e.isKestrum) ? null : t('videoEditor.getKestrum')}
      cancelLabel={t('kestrum.cancel')}
      rowAttribute={false}
      onClose={closeVideoPicker}
      onEdit={(e) => fileId !== null && void editWithVideoEditor(e, fileId)}
      onSetDefault={setVideoDefault}
      onHide={hideVideoEditor}
      onChoose={() => void chooseEditorApplication('video')}
      onGet={offerKestrumDownload}
      onEscape={closeVideoEditorOverlays}
    />
  );
}
