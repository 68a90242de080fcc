import clsx from 'clsx';
import { Check, User } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useModalLayer } from '../../components/ModalLayer';
import { errorText } from '../../api/errorText';
import { useTranslation } from 'react-i18next';
import { requestJson, requestOk } from '../../api/request';
import { useAction } from '../../api/useRequest';
import type { MediaFile, PersonProfile } from '../../api/records';
import { lazyView } from '../../components/lazyView';
import { LoadFailed } from '../../components/LoadFailed';
import { mediaKind } from '../../components/media';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import type { ProfileFileSummary } from '../export/ExportDialogMount';
import { SelectionToolbar } from '../export/SelectionToolbar';
import { AddPhotoDialog } from './AddPhotoDialog';
import { isDuplicateName } from './faceMatch';
import { useFaceConfidencePreference } from './useFaceConfidencePreference';
import { sameId, seg } from './model';
import { EXPORT_PAGE_SIZE, PROFILE_PAGE_SIZE, sortProfileFiles, toAssignedCount, toFilesPage, type ProfileOrder } from './profile';
import { ProfileViewer } from './ProfileViewer';
import { ThumbnailImage } from './ThumbnailImage';

export interface ProfileChanges {
  assignedCount?: number;
  thumbnailId?: PersonProfile['thumbnailId'];
}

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

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));
const summaryOf = (f: MediaFile): ProfileFileSummary => ({ id: f.id, filename: f.filename, takenAt: f.takenAt, ingestedAt: f.ingestedAt, mimeType: f.mimeType });

function pagePath(profileId: PersonProfile['id'], limit: number, offset: number, order: ProfileOrder | null): string {
  const q = new URLSearchParams({ limit: String(limit) });
  if (offset > 0) q.set('offset', String(offset));
  if (order === 'oldest') q.set('order', 'oldest');
  return `/api/faces/profiles/${seg(profileId)}?${q}`;
}

/** Every photo of the person in pages of 200, until the total is reached or a page comes back empty. */
export async function loadAllProfileFiles(profileId: PersonProfile['id']): Promise<MediaFile[]> {
  const out: MediaFile[] = [];
  const seen = new Set<number>();
  for (;;) {
    const page = toFilesPage(await requestJson(`/api/faces/profiles/${seg(profileId)}?limit=${EXPORT_PAGE_SIZE}&offset=${out.length}`));
    const before = out.length;
    for (const f of page.files) {
      if (seen.has(f.id)) continue;
      seen.add(f.id);
      out.push(f);
    }
    // A page of only repeats would ask for the same offset for ever.
    if (page.files.length === 0 || out.length === before || out.length >= page.total) return out;
  }
}

export function PersonProfilePanel({ profile, profiles = [], onClose, onRename, onDelete, onUpdate }: PersonProfilePanelProps) {
  const { t } = useTranslation('people');
  const profileId = profile.id;
  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onClose });
  const [files, setFiles] = useState<MediaFile[]>([]);
  const [order, setOrder] = useState<ProfileOrder>('newest');
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const loadingMoreRef = useRef(false);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<number>>(new Set());
  const [coverMode, setCoverMode] = useState(false);
  const [coverBusy, setCoverBusy] = useState(false);
  const coverBusyRef = useRef(false);
  const [coverError, setCoverError] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState('');
  const rename = useAction('[PeoplePage] rename failed:', (error) => t('common:error.saveFailed', { error }));
  const removal = useAction('[PeoplePage] delete person failed:', (error) => t('common:error.actionFailed', { error }));
  const exporting = useAction('[PeoplePage] profile export load failed:', (error) => t('common:error.loadFailed', { error }));
  const [removeError, setRemoveError] = useState<string | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [viewerIndex, setViewerIndex] = useState<number | null>(null);
  const [exportDialog, setExportDialog] = useState<{ ids: number[]; files: ProfileFileSummary[] } | null>(null);
  const [addingPhoto, setAddingPhoto] = useState(false);
  const showConfidence = useFaceConfidencePreference();
  const generation = useRef(0);
  const update = useRef(onUpdate);
  update.current = onUpdate;

  const loadFirst = useCallback(async () => {
    const mine = ++generation.current;
    setLoading(true);
    try {
      const page = toFilesPage(await requestJson(pagePath(profileId, PROFILE_PAGE_SIZE, 0, order)));
      if (mine !== generation.current) return;
      setFiles(sortProfileFiles(page.files, order));
      setTotal(page.total);
      setLoadError(null);
      update.current(profileId, { assignedCount: page.total });
    } catch (e) {
      if (mine !== generation.current) return;
      console.warn('[PeoplePage] profile photo load failed:', messageOf(e));
      setLoadError(errorText(e));
    } finally {
      if (mine === generation.current) setLoading(false);
    }
  }, [profileId, order]);

  useEffect(() => {
    void loadFirst();
  }, [loadFirst]);
  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );

  const loadMore = async () => {
    if (loadingMoreRef.current || loading || files.length >= total) return;
    loadingMoreRef.current = true;
    setLoadingMore(true);
    const mine = generation.current;
    try {
      const page = toFilesPage(await requestJson(pagePath(profileId, PROFILE_PAGE_SIZE, files.length, order)));
      if (mine !== generation.current) return;
      setFiles((prev) => {
        const have = new Set(prev.map((f) => f.id));
        return sortProfileFiles([...prev, ...page.files.filter((f) => !have.has(f.id))], order);
      });
      setTotal(page.total);
      update.current(profileId, { assignedCount: page.total });
    } catch (e) {
      console.warn('[PeoplePage] profile photo page failed:', messageOf(e));
    } finally {
      loadingMoreRef.current = false;
      setLoadingMore(false);
    }
  };

  const exportAll = () =>
    exporting.run(() => loadAllProfileFiles(profileId), {
      ok: (all) => setExportDialog({ ids: all.map((f) => f.id), files: all.map(summaryOf) }),
    });

  const exportSelected = () => {
    const chosen = files.filter((f) => selected.has(f.id));
    setExportDialog({ ids: chosen.map((f) => f.id), files: chosen.map(summaryOf) });
  };

  const chooseCover = async (file: MediaFile) => {
    if (coverBusyRef.current) return;
    if (sameId(profile.thumbnailId, file.id)) {
      setCoverMode(false);
      return;
    }
    coverBusyRef.current = true;
    setCoverBusy(true);
    setCoverError(false);
    try {
      await requestOk(`/api/faces/profiles/${seg(profileId)}`, { method: 'PATCH', body: JSON.stringify({ thumbnailFileId: file.id }) });
      onUpdate(profileId, { thumbnailId: file.id });
      setCoverMode(false);
    } catch (e) {
      console.warn('[PeoplePage] profile photo change failed:', messageOf(e));
      setCoverError(true);
    } finally {
      coverBusyRef.current = false;
      setCoverBusy(false);
    }
  };

  const removeFile = async (file: MediaFile) => {
    setRemoveError(null);
    try {
      const count = toAssignedCount(await requestJson(`/api/faces/profiles/${seg(profileId)}/remove-file`, { method: 'POST', body: JSON.stringify({ fileId: file.id }) }));
      setFiles((prev) => prev.filter((f) => f.id !== file.id));
      setTotal(count);
      onUpdate(profileId, sameId(profile.thumbnailId, file.id) ? { assignedCount: count, thumbnailId: null } : { assignedCount: count });
    } catch (e) {
      console.warn('[PeoplePage] remove photo from profile failed:', messageOf(e));
      setRemoveError(t('common:error.actionFailed', { error: errorText(e) }));
    }
  };

  // The same refusal as the add-person dialog: a name another person has.
  const nameTaken = renaming && isDuplicateName(draft, profiles.filter((p) => !sameId(p.id, profileId)));

  const saveName = async () => {
    const name = draft.trim();
    if (name === '' || name === profile.name) {
      setRenaming(false);
      rename.clearError();
      return;
    }
    if (nameTaken) return;
    await rename.run(() => requestOk(`/api/faces/profiles/${seg(profileId)}`, { method: 'PATCH', body: JSON.stringify({ name }) }), {
      ok: () => {
        onRename(profileId, name);
        setRenaming(false);
      },
    });
  };

  const deletePerson = async () => {
    if (!confirmDelete) {
      removal.clearError();
      setConfirmDelete(true);
      return;
    }
    await removal.run(() => requestOk(`/api/faces/profiles/${seg(profileId)}`, { method: 'DELETE' }), {
      ok: () => onDelete(profileId),
      fail: () => setConfirmDelete(false),
    });
  };

  const toggle = (id: number) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const onTileKey = (e: KeyboardEvent, id: number) => {
    if (e.key === ' ' || e.key === 'Enter') {
      e.preventDefault();
      toggle(id);
    }
  };

  const clickTile = (file: MediaFile, index: number) => {
    if (selecting) toggle(file.id);
    else if (coverMode) void chooseCover(file);
    else setViewerIndex(index);
  };

  const cover = profile.thumbnailId;
  const coverNumber = typeof cover === 'number' ? cover : Number(cover);
  const remaining = total - files.length;
  const noPhotos = !loading && files.length === 0;
  const deleting = removal.busy;
  const footerError = exporting.error ?? removal.error ?? removeError;

  return (
    <div ref={layerRef} className="fixed inset-0 z-50" onContextMenu={(e) => e.preventDefault()}>
      <div className="absolute inset-0 bg-black/40" data-testid="profile-backdrop" onClick={onClose} />
      <aside data-testid="person-profile-panel" className="absolute right-0 top-0 flex h-full w-[320px] flex-col bg-surface shadow-xl">
        <header className="flex items-center gap-2 border-b border-border-subtle p-3">
          <button
            type="button"
            aria-label={t('profile.changePhoto')}
            title={t('profile.changePhoto')}
            aria-pressed={coverMode}
            data-profile-thumbnail={cover ?? ''}
            disabled={coverBusy || noPhotos}
            onClick={() => {
              setCoverMode((m) => !m);
              setCoverError(false);
            }}
            className={clsx('h-12 w-12 shrink-0 overflow-hidden rounded-full bg-surface-raised text-text-tertiary', coverMode && 'ring-2 ring-accent')}
          >
            {cover !== null && Number.isSafeInteger(coverNumber) ? <ThumbnailImage fileId={coverNumber} alt={profile.name} /> : <User className="m-auto h-6 w-6" aria-hidden="true" />}
          </button>
          <div className="min-w-0 flex-1">
            {renaming ? (
              <div className="flex items-center gap-1">
                <input
                  autoFocus
                  value={draft}
                  aria-label={t('profile.rename')}
                  onChange={(e) => setDraft(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') void saveName();
                    else if (e.key === 'Escape') {
                      e.stopPropagation();
                      setRenaming(false);
                      rename.clearError();
                    }
                  }}
                  className="min-w-0 flex-1 rounded border border-border bg-background px-1 text-sm text-text-primary"
                />
                <button type="button" aria-label={t('photoView.saveName')} disabled={rename.busy || nameTaken} onClick={() => void saveName()} className="px-1 text-text-primary disabled:opacity-50">
                  {rename.busy ? '…' : '✓'}
                </button>
              </div>
            ) : (
              <div className="flex items-center gap-1">
                <span data-testid="profile-name" className="truncate font-semibold text-text-primary">
                  {profile.name}
                </span>
                <button
                  type="button"
                  title={t('profile.rename')}
                  aria-label={t('profile.rename')}
                  onClick={() => {
                    setDraft(profile.name);
                    rename.clearError();
                    setRenaming(true);
                  }}
                  className="px-1 text-text-tertiary hover:text-text-primary"
                >
                  ✎
                </button>
              </div>
            )}
            {nameTaken && <p className="text-xs text-status-warning">{t('addPerson.duplicateNameNew', { name: draft.trim() })}</p>}
            {rename.error !== null && <p className="text-xs text-status-red">{rename.error}</p>}
            {(loadError === null || files.length > 0) && (
              <p data-testid="profile-total" className="text-xs text-text-tertiary">
                {t('common:count.photo', { count: total })}
              </p>
            )}
          </div>
          <button type="button" aria-label={t('photoView.close')} onClick={onClose} className="px-1 text-text-secondary">
            ✕
          </button>
        </header>
        {coverMode && (
          <div className="px-3 pt-2 text-xs">
            <p role="status" className="text-text-secondary">
              {t('profile.choosePhoto')}
            </p>
            {coverError && <p className="text-status-red">{t('profile.saveError')}</p>}
          </div>
        )}

        <div className="flex-1 overflow-y-auto p-3">
          {loading ? (
            <p className="text-sm text-text-secondary">{t('profile.loading')}</p>
          ) : loadError !== null && files.length === 0 ? (
            <LoadFailed error={loadError} onRetry={() => void loadFirst()} />
          ) : files.length === 0 ? (
            <p className="text-sm text-text-secondary">{t('profile.noPhotos')}</p>
          ) : (
            <>
              <div className="mb-2 flex items-center gap-2 text-sm">
                {selecting ? (
                  <>
                    <span data-testid="profile-selected-count" className="text-text-secondary">
                      {t('profile.selectionCount', { count: selected.size })}
                    </span>
                    <button
                      type="button"
                      onClick={() => {
                        setSelecting(false);
                        setSelected(new Set());
                      }}
                      className="ml-auto text-accent"
                    >
                      {t('profile.cancelSelection')}
                    </button>
                  </>
                ) : (
                  <>
                    <select
                      aria-label={t('profile.sortOrder')}
                      value={order}
                      disabled={loadingMore}
                      onChange={(e) => setOrder(e.target.value === 'oldest' ? 'oldest' : 'newest')}
                      className="rounded border border-border bg-background px-1 text-text-primary"
                    >
                      <option value="newest">{t('profile.sortNewest')}</option>
                      <option value="oldest">{t('profile.sortOldest')}</option>
                    </select>
                    <button
                      type="button"
                      disabled={coverMode || loadingMore}
                      onClick={() => {
                        setCoverMode(false);
                        setSelected(new Set());
                        setSelecting(true);
                      }}
                      className="ml-auto text-accent disabled:opacity-50"
                    >
                      {t('profile.selectPhotos')}
                    </button>
                  </>
                )}
              </div>
              <div className="grid grid-cols-3 gap-1">
                {files.map((f, i) => {
                  const isCover = sameId(cover, f.id);
                  const isSelected = selected.has(f.id);
                  return (
                    <div
                      key={f.id}
                      data-testid={`profile-photo-tile-${f.id}`}
                      data-profile-photo={f.id}
                      data-profile-selected={isSelected ? 'true' : 'false'}
                      data-profile-head={isCover ? 'true' : 'false'}
                      role={selecting ? 'checkbox' : 'button'}
                      aria-checked={selecting ? isSelected : undefined}
                      aria-label={f.filename}
                      tabIndex={0}
                      onClick={() => clickTile(f, i)}
                      onKeyDown={(e) => {
                        if (selecting) onTileKey(e, f.id);
                        else if (e.key === 'Enter') clickTile(f, i);
                      }}
                      className={clsx(
                        'group relative aspect-square cursor-pointer overflow-hidden rounded bg-surface-raised',
                        isCover && 'ring-2 ring-accent',
                        coverMode && 'hover:ring-2 hover:ring-accent-hover',
                      )}
                    >
                      <ThumbnailImage fileId={f.id} alt={f.filename} />
                      {mediaKind(f) === 'video' && <VideoThumbMark />}
                      {selecting && (
                        <span className={clsx('absolute right-1 top-1 flex h-5 w-5 items-center justify-center rounded-full border border-white', isSelected ? 'bg-accent' : 'bg-black/30')}>
                          {isSelected && <Check className="h-3 w-3 text-white" aria-hidden="true" />}
                        </span>
                      )}
                      {!selecting && (
                        <button
                          type="button"
                          title={t('profile.removeFromProfile')}
                          aria-label={t('profile.removeFromProfile')}
                          onClick={(e) => {
                            e.stopPropagation();
                            void removeFile(f);
                          }}
                          className="absolute right-0.5 top-0.5 rounded-full bg-black/60 px-1 text-xs text-white opacity-0 group-hover:opacity-100 focus:opacity-100"
                        >
                          ✕
                        </button>
                      )}
                      {showConfidence && typeof f.confidence === 'number' && (
                        <span data-face-confidence className="absolute bottom-0.5 left-0.5 rounded bg-black/60 px-1 text-[10px] text-white opacity-0 group-hover:opacity-100">
                          {Math.round(f.confidence * 100)}%
                        </span>
                      )}
                    </div>
                  );
                })}
              </div>
              {!loading && files.length < total && (
                <button type="button" disabled={loadingMore} onClick={() => void loadMore()} className="mt-2 w-full rounded-md border border-border py-1 text-sm text-text-primary disabled:opacity-50">
                  {loadingMore ? t('profile.loadingMore') : t('profile.loadMore', { count: remaining })}
                </button>
              )}
            </>
          )}
        </div>

        <footer className="border-t border-border-subtle p-3">
          {selecting ? (
            <SelectionToolbar
              count={selected.size}
              actions={[{ id: 'export-selected', label: t('profile.exportSelected'), variant: 'primary', onClick: exportSelected }]}
              clearLabel={t('profile.clearSelection')}
              onClear={() => setSelected(new Set())}
            />
          ) : (
            <div className="flex flex-wrap items-center gap-2 text-sm">
              {footerError !== null && (
                <p role="alert" className="w-full text-xs text-status-red">
                  {footerError}
                </p>
              )}
              <button type="button" disabled={loading || exporting.busy || total === 0} onClick={() => void exportAll()} className="rounded-md border border-border px-2 py-1 text-text-primary disabled:opacity-50">
                {t('profile.export')}
              </button>
              <button type="button" onClick={() => setAddingPhoto(true)} className="rounded-md border border-border px-2 py-1 text-text-primary">
                {t('profile.addPhoto')}
              </button>
              <button
                type="button"
                disabled={deleting}
                title={confirmDelete ? t('profile.confirmDeleteTooltip') : undefined}
                onClick={() => void deletePerson()}
                className={clsx('ml-auto rounded-md px-2 py-1', confirmDelete ? 'bg-status-red text-white' : 'text-status-red hover:bg-surface-raised')}
              >
                {deleting ? t('profile.deleting') : confirmDelete ? t('profile.confirmDelete') : t('profile.deletePerson')}
              </button>
              {confirmDelete && !deleting && (
                <button type="button" onClick={() => setConfirmDelete(false)} className="px-2 py-1 text-text-secondary">
                  {t('common:action.cancel')}
                </button>
              )}
            </div>
          )}
        </footer>
      </aside>

      {viewerIndex !== null && files[viewerIndex] && <ProfileViewer files={files} index={viewerIndex} onIndex={setViewerIndex} onClose={() => setViewerIndex(null)} />}
      {addingPhoto && (
        <AddPhotoDialog
          profileId={profileId}
          onClose={() => setAddingPhoto(false)}
          onAssigned={(count) => {
            onUpdate(profileId, { assignedCount: count });
            void loadFirst();
          }}
        />
      )}
      {exportDialog && (
        <ProfileExportDialogMount source="profile" fileIds={exportDialog.ids} files={exportDialog.files} personName={profile.name} onClose={() => setExportDialog(null)} />
      )}
    </div>
  );
}
