import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { ImageIcon } from 'lucide-react';
import type { Device } from '../../api/records';
import { groupHeading, groupRecentFiles, type RecentFile, type RecentWindow } from './recentFiles';
import { RecentFileViewer } from './RecentFileViewer';
import { isHeic, mediaKind } from '../../components/media';
import { MediaGlyph } from '../../components/MediaGlyph';
import { tryNativeHeicPreview } from '../../components/nativePreview';
import { useThumbnailBlob } from '../../components/useThumbnailBlob';
import { VideoThumbMark } from '../../components/VideoThumbMark';

function Thumb({ file }: { file: RecentFile }) {
  const url = useThumbnailBlob(file.id, file.thumbAvailable);

  const video = mediaKind(file) === 'video';
  if (file.thumbAvailable) {
    return (
      <>
        {url ? (
          <img src={url} alt={file.filename} className="h-full w-full object-cover" />
        ) : (
          <span className="block h-full w-full bg-surface-overlay" />
        )}
        {video && <VideoThumbMark />}
      </>
    );
  }
  if (video) {
    return (
      <>
        <span className="block h-full w-full bg-surface-overlay" />
        <VideoThumbMark />
      </>
    );
  }
  return <MediaGlyph file={file} picture={ImageIcon} className="h-6 w-6 text-text-tertiary" />;
}

interface Props {
  files: readonly RecentFile[];
  window: RecentWindow;
  devices: readonly Device[];
  syncing: boolean;
}

export function RecentFilesSection({ files, window: span, devices, syncing }: Props) {
  const { t, i18n } = useTranslation('activity');
  // The viewer follows a file, not a place in the list: the list changes under it.
  const [openId, setOpenId] = useState<RecentFile['id'] | null>(null);
  const open = openId === null ? -1 : files.findIndex((f) => String(f.id) === String(openId));
  useEffect(() => {
    // Its file left the list: the viewer closes, and does not come back with the file.
    if (openId !== null && open === -1) setOpenId(null);
  }, [openId, open]);
  const locale = i18n.resolvedLanguage ?? i18n.language;

  const openFile = async (file: RecentFile) => {
    if (isHeic(file)) {
      const native = await tryNativeHeicPreview(file);
      if (native.shown) return;
    }
    if (files.includes(file)) setOpenId(file.id);
  };

  let body: React.ReactNode;
  if (syncing) {
    body = <p className="text-sm text-text-secondary">{t('recentFiles.hiddenDuringSync')}</p>;
  } else if (span === 'empty') {
    body = <p className="text-sm text-text-secondary">{t('recentFiles.empty')}</p>;
  } else {
    body = (
      <>
        <div className="space-y-3">
          {groupRecentFiles(files).map((g) => {
            const h = groupHeading(g.files[0]!, devices, locale);
            const heading =
              h.key === 'recentFiles.syncedFrom'
                ? t('recentFiles.syncedFrom', { device: h.device, time: h.time })
                : h.key === 'recentFiles.fromDevices'
                  ? t('recentFiles.fromDevices', { sources: h.sources })
                  : t('recentFiles.recentlyAdded');
            return (
              <div key={g.key} data-testid="recent-group">
                <p className="mb-1 text-sm text-text-secondary">{heading}</p>
                <div className="flex flex-wrap gap-2">
                  {g.files.map((f) => (
                    <button
                      key={f.id}
                      type="button"
                      aria-label={f.filename}
                      title={f.filename}
                      onClick={() => void openFile(f)}
                      className="relative flex h-16 w-16 items-center justify-center overflow-hidden rounded-md bg-surface-raised"
                      data-testid="recent-tile"
                    >
                      <Thumb file={f} />
                    </button>
                  ))}
                </div>
              </div>
            );
          })}
        </div>
        <Link to="/library" className="mt-2 inline-block text-sm text-accent hover:underline">
          {t('recentFiles.viewAll')}
        </Link>
      </>
    );
  }

  return (
    <section data-testid="recent-files-section">
      <SectionHeading>{span === '7d' ? t('recentFiles.section7d') : t('recentFiles.section24h')}</SectionHeading>
      {body}
      {open !== -1 && (
        <RecentFileViewer files={files} index={open} onIndex={(i) => setOpenId(files[i]?.id ?? null)} onClose={() => setOpenId(null)} />
      )}
    </section>
  );
}

export function SectionHeading({ children }: { children: React.ReactNode }) {
  return (
    <h2 className="mb-2 flex items-center gap-3 text-xs font-semibold uppercase tracking-wider text-text-tertiary">
      <span>{children}</span>
      <span className="h-px flex-1 bg-border" />
    </h2>
  );
}
