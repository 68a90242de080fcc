import clsx from 'clsx';
import { Check } from 'lucide-react';
import { memo, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useInterfaceLocale } from '../../i18n/locale';
import { mediaKind } from '../../components/media';
import { MediaGlyph } from '../../components/MediaGlyph';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { archiveFullReason, archiveStatusLabel, formatTakenDate, matchReasonLabel, tileBadges } from './format';
import { useTileThumbnail } from './thumbnail';
import { labelled } from '../../i18n/punctuation';

export interface MediaTileProps {
  id: number;
  filename: string;
  mimeType: string;
  takenAt: number | null;
  hasThumbnail: boolean;
  thumbnailMtime: number | null;
  isAnimated: boolean;
  matchReasons?: readonly string[];
  personNames?: readonly string[];
  archiveStatus: string;
  archiveStatusReasonCode: string | null;
  archiveStatusDetail: string | null;
  selected?: boolean;
  selectionMode?: boolean;
  onClick?: (e: MouseEvent) => void;
  onToggleSelect?: () => void;
  onContextMenu?: (e: MouseEvent) => void;
  /** Shift+F10 or the Menu key on the tile: its menu at the given point. */
  onMenuKey?: (x: number, y: number, tile: HTMLElement) => void;
}

const NO_LIST: readonly string[] = [];

function MediaTileView(props: MediaTileProps) {
  const { t } = useTranslation('library');
  const locale = useInterfaceLocale();
  const { id, filename, mimeType, takenAt, isAnimated, selected = false, selectionMode = false } = props;
  const matchReasons = props.matchReasons ?? NO_LIST;
  const personNames = props.personNames ?? NO_LIST;
  const thumb = useTileThumbnail(id, props.hasThumbnail, props.thumbnailMtime);
  const shown = thumb.status === 'shown';
  const isVideo = mediaKind({ mimeType, filename }) === 'video';
  const status = { archiveStatus: props.archiveStatus, archiveStatusReasonCode: props.archiveStatusReasonCode, archiveStatusDetail: props.archiveStatusDetail };
  const showArchive = props.archiveStatus !== 'on_computer';
  const label = archiveStatusLabel(t, props.archiveStatus);
  const fullReason = archiveFullReason(t, status);
  const badges = tileBadges(personNames, matchReasons);

  return (
    <div className="group relative aspect-square" data-testid="media-tile">
      <button
        type="button"
        data-media-id={id}
        aria-label={filename}
        onClick={props.onClick}
        onContextMenu={props.onContextMenu}
        onKeyDown={(e) => {
          if (!props.onMenuKey || !(e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey))) return;
          // Handled here, so the browser's own keyboard menu event does not open it twice.
          e.preventDefault();
          const r = e.currentTarget.getBoundingClientRect();
          props.onMenuKey(r.left + r.width / 2, r.top + r.height / 2, e.currentTarget);
        }}
        className={clsx(
          'relative block h-full w-full overflow-hidden rounded-lg bg-surface-raised text-left outline-none focus-visible:ring-2 focus-visible:ring-accent',
          selected ? 'border-2 border-accent ring-2 ring-accent/40' : 'border border-border-subtle',
        )}
      >
        {shown ? (
          <img
            src={thumb.url}
            alt=""
            draggable={false}
            className="h-full w-full object-cover transition-transform duration-200 group-hover:scale-105"
          />
        ) : (
          <span className="flex h-full w-full flex-col items-center justify-center gap-1 p-2 text-text-tertiary" data-testid="tile-placeholder">
            <MediaGlyph file={{ mimeType, filename }} animated={isAnimated} className="h-6 w-6" />
            <span className="line-clamp-2 break-all text-center text-xs">{filename}</span>
          </span>
        )}
        {isVideo && <VideoThumbMark />}
        {isAnimated && !isVideo && shown && (
          <span className="absolute bottom-1.5 left-1.5 rounded bg-black/60 px-1 text-[10px] font-semibold text-white">GIF</span>
        )}
        {shown && (
          <span className="pointer-events-none absolute inset-x-0 bottom-0 bg-gradient-to-t from-black/70 to-transparent p-2 text-white opacity-0 transition-opacity group-hover:opacity-100">
            <span className="block truncate text-xs font-medium">{filename}</span>
            <span className="block text-[11px] text-white/80">{formatTakenDate(takenAt, locale)}</span>
          </span>
        )}
      </button>
      <div className="pointer-events-none absolute left-1.5 top-1.5 flex max-w-[80%] flex-wrap gap-1">
        {showArchive && (
          <span
            data-testid={`archive-status-${id}`}
            title={fullReason ?? undefined}
            aria-label={fullReason ? labelled(label, fullReason) : label}
            className={clsx(
              'pointer-events-auto rounded px-1.5 py-0.5 text-[10px] font-semibold',
              props.archiveStatus === 'syncing' ? 'bg-status-yellow text-gray-900' : 'bg-status-red text-white',
            )}
          >
            {label}
          </span>
        )}
        {badges.map((b, i) => (
          <span
            key={`${b.kind}-${b.text}-${i}`}
            data-testid={b.kind === 'person' ? 'person-badge' : 'match-badge'}
            className={clsx(
              'rounded px-1.5 py-0.5 text-[10px] font-medium text-white',
              b.kind === 'person' ? 'bg-violet-600/85' : 'bg-black/65',
            )}
          >
            {b.kind === 'person' ? b.text : matchReasonLabel(t, b.text)}
          </span>
        ))}
      </div>
      {props.onToggleSelect && (
        <button
          type="button"
          role="checkbox"
          aria-checked={selected}
          aria-label={t('select.item', { filename })}
          onClick={(e) => {
            e.stopPropagation();
            props.onToggleSelect?.();
          }}
          className={clsx(
            'absolute right-1.5 top-1.5 flex h-6 w-6 items-center justify-center rounded-full border-2 transition-opacity',
            selected ? 'border-accent bg-accent text-white opacity-100' : 'border-white bg-black/30 text-transparent',
            !selected && (selectionMode ? 'opacity-100' : 'opacity-0 focus-visible:opacity-100 group-hover:opacity-100'),
          )}
        >
          <Check className="h-4 w-4" aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

export const MediaTile = memo(MediaTileView);
