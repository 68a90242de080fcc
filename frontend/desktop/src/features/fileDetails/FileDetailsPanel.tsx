import { useEffect, useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useLatest } from '../../api/useRequest';
import { requestJson } from '../../api/request';
import { isPlainObject } from '../../api/records';
import type { MediaKind } from '../../components/media';
import { useInterfaceLocale } from '../../i18n/locale';
import { PanelBoundary } from '../../layout/ErrorBoundary';
import { joinList, withDetail } from '../../i18n/punctuation';

type Raw = Record<string, unknown>;

export interface FileDetails {
  file: Raw;
  syncAttributions: { deviceId: unknown; attributedAt: unknown }[];
  sourceAssets: Raw[];
  metadataReadStatus: 'available' | 'unavailable' | 'failed';
  metadataError: string;
  embeddedMetadata: Raw;
}

export function toFileDetails(raw: unknown): FileDetails {
  const o = isPlainObject(raw) ? raw : {};
  const status = o.metadataReadStatus;
  return {
    file: isPlainObject(o.file) ? o.file : {},
    syncAttributions: Array.isArray(o.syncAttributions)
      ? o.syncAttributions.filter(isPlainObject).map((a) => ({ deviceId: a.deviceId, attributedAt: a.attributedAt }))
      : [],
    sourceAssets: Array.isArray(o.sourceAssets) ? o.sourceAssets.filter(isPlainObject) : [],
    metadataReadStatus: status === 'unavailable' || status === 'failed' ? status : 'available',
    metadataError: typeof o.metadataError === 'string' ? o.metadataError : '',
    embeddedMetadata: isPlainObject(o.embeddedMetadata) ? o.embeddedMetadata : {},
  };
}

const EPOCH_SECONDS = new Set([
  'createdAtFs',
  'modifiedAtFs',
  'ingestedAt',
  'missingAt',
  'takenAt',
  'sortDate',
  'attributedAt',
  'recordedAt',
  'updatedAt',
]);

const KiB = 1024;
const MiB = KiB * 1024;
const GiB = MiB * 1024;

export function formatFileSize(n: number): string {
  if (n < KiB) return `${n} B`;
  if (n < MiB) return `${(n / KiB).toFixed(1)} KB`;
  if (n < GiB) return `${(n / MiB).toFixed(1)} MB`;
  return `${(n / GiB).toFixed(2)} GB`;
}

/** Date and time in the interface language. */
export function localDateTime(ms: number, locale: string): string {
  return new Date(ms).toLocaleString(locale);
}

function dateText(ms: number, format: (ms: number) => string, raw: number): string {
  return Number.isFinite(new Date(ms).getTime()) ? format(ms) : String(raw);
}

/**
 * One value of the panel as text. `embedded` drops the date and size rules:
 * embedded tags carry their own units and formats.
 */
export function formatDetailValue(
  key: string,
  value: unknown,
  { embedded = false, dateTime }: { embedded?: boolean; dateTime: (ms: number) => string },
): string {
  if (value === undefined || value === null || value === '') return '—';
  if (!embedded && typeof value === 'number' && Number.isFinite(value)) {
    if (EPOCH_SECONDS.has(key)) return dateText(value * 1000, dateTime, value);
    if (key === 'modifiedAtMs') return dateText(value, dateTime, value);
    if (key === 'sizeBytes') return formatFileSize(value);
  }
  if (typeof value === 'object') {
    try {
      return JSON.stringify(value, null, 2);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

const FIELD_LABELS: Record<string, string> = {
  filename: 'profile.metadata.filename',
  path: 'profile.metadata.path',
  sizeBytes: 'profile.metadata.fileSize',
  mimeType: 'profile.metadata.type',
  takenAt: 'profile.metadata.captureDate',
  createdAtFs: 'profile.metadata.fileCreated',
  modifiedAtFs: 'profile.metadata.fileModified',
  ingestedAt: 'profile.metadata.imported',
  missingAt: 'profile.metadata.missingAt',
  sourceDeviceId: 'profile.metadata.sourceDevice',
  sortDate: 'profile.metadata.sortDate',
  width: 'profile.metadata.width',
  height: 'profile.metadata.height',
};

// Fields that read as one value: the camera's make and model, the photo's latitude and longitude.
const JOINED_FIELDS: readonly { keys: readonly [string, string]; label: string; join: (parts: string[]) => string }[] = [
  { keys: ['cameraMake', 'cameraModel'], label: 'profile.metadata.camera', join: (parts) => parts.join(' ') },
  { keys: ['latitude', 'longitude'], label: 'profile.metadata.location', join: (parts) => joinList(...parts) },
];

// What a picture has and a sound does not: a moment shot, a camera, a size in pixels.
const SHOT_FIELDS = new Set(['takenAt', 'cameraMake', 'cameraModel', 'width', 'height']);

/** Whether the details of a file of this kind list the date shot, the camera and the size in pixels. */
export function showsShotDetails(kind: MediaKind): boolean {
  return kind !== 'audio';
}

/**
 * The file's rows as label key (or the field's own name) and value text, in the
 * answer's order; a joined pair is one row where its first field stands, so no
 * two rows carry the same label.
 */
export function fileDetailRows(
  file: Raw,
  format: (key: string, value: unknown) => string,
  kind: MediaKind,
): { key: string; label: string; labelKey: boolean; value: string }[] {
  const rows: { key: string; label: string; labelKey: boolean; value: string }[] = [];
  const done = new Set<string>();
  const shot = showsShotDetails(kind);
  for (const [key, value] of Object.entries(file)) {
    if (key === 'sortDateSource' || done.has(key) || (!shot && SHOT_FIELDS.has(key))) continue;
    const joined = JOINED_FIELDS.find((j) => j.keys.includes(key));
    if (joined) {
      joined.keys.forEach((k) => done.add(k));
      const parts = joined.keys.map((k) => format(k, file[k])).filter((text) => text !== '—');
      rows.push({ key: joined.label, label: joined.label, labelKey: true, value: parts.length > 0 ? joined.join(parts) : '—' });
      continue;
    }
    const known = Object.hasOwn(FIELD_LABELS, key);
    rows.push({ key, label: known ? FIELD_LABELS[key]! : key, labelKey: known, value: format(key, value) });
  }
  return rows;
}

function Row({ label, value }: { label: string; value: string }) {
  return (
    <div className="grid grid-cols-[9rem_1fr] gap-3 py-1 text-sm">
      <dt className="text-neutral-400">{label}</dt>
      <dd className="whitespace-pre-wrap break-all text-neutral-100">{value}</dd>
    </div>
  );
}

function Heading({ children }: { children: string }) {
  return <h3 className="mb-1 mt-4 text-sm font-semibold uppercase tracking-wide text-neutral-300">{children}</h3>;
}

type Load = { state: 'loading' } | { state: 'error'; message: string } | { state: 'ready'; details: FileDetails };

const stop = (e: MouseEvent) => e.stopPropagation();

/** The details' heading and their loading and failure lines: a photo's, or those of any other file. */
export function detailsTexts(kind: MediaKind) {
  return kind === 'image'
    ? ({ title: 'profile.metadata.title', loading: 'profile.metadata.loading', error: 'profile.metadata.error' } as const)
    : ({ title: 'profile.metadata.fileTitle', loading: 'profile.metadata.fileLoading', error: 'profile.metadata.fileError' } as const);
}

/** The details load on their own; a bad answer must not take the viewer down with them. */
export function FileDetailsPanel({ fileId, kind }: { fileId: number | string; kind: MediaKind }) {
  return (
    <PanelBoundary resetKey={fileId}>
      <FileDetails fileId={fileId} kind={kind} />
    </PanelBoundary>
  );
}

function FileDetails({ fileId, kind }: { fileId: number | string; kind: MediaKind }) {
  const { t } = useTranslation('people');
  const [open, setOpen] = useState(false);
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const details = useLatest('[file details] read failed:');

  useEffect(() => {
    if (!open) {
      details.cancel();
      return;
    }
    setLoad({ state: 'loading' });
    void details.run((signal) => requestJson(`/api/files/${encodeURIComponent(String(fileId))}/metadata`, { cache: 'no-store', signal }), {
      ok: (body) => setLoad({ state: 'ready', details: toFileDetails(body) }),
      fail: (message) => setLoad({ state: 'error', message }),
    });
  }, [open, fileId, details]);

  const texts = detailsTexts(kind);
  const title = t(texts.title);

  return (
    <>
      <button
        type="button"
        aria-expanded={open}
        onClick={(e) => {
          e.stopPropagation();
          setOpen((v) => !v);
        }}
        className="absolute right-3 top-3 z-40 rounded-md bg-black/60 px-3 py-1.5 text-sm font-medium text-white hover:bg-black/80"
        data-testid="file-details-toggle"
      >
        {open ? t('profile.hideDetails') : t('profile.showDetails')}
      </button>
      {open && (
        // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-noninteractive-element-interactions -- only keeps a click inside from reaching the backdrop; not a control
        <aside
          aria-label={title}
          onClick={stop}
          data-testid="file-details-panel"
          className="fixed bottom-3 right-3 top-14 z-40 overflow-y-auto rounded-lg border border-white/10 bg-neutral-900/95 p-4 text-neutral-100 shadow-xl"
          style={{ width: 'min(28rem, 90vw)' }}
        >
          <h2 className="mb-2 text-lg font-semibold">{title}</h2>
          {load.state === 'loading' && (
            <p role="status" className="text-sm text-neutral-300">
              {t(texts.loading)}
            </p>
          )}
          {load.state === 'error' && (
            <p role="alert" className="text-sm text-status-red">
              {t(texts.error, { error: load.message })}
            </p>
          )}
          {load.state === 'ready' && <DetailsBody details={load.details} kind={kind} />}
        </aside>
      )}
    </>
  );
}

function DetailsBody({ details, kind }: { details: FileDetails; kind: MediaKind }) {
  const { t } = useTranslation('people');
  const locale = useInterfaceLocale();
  const dates = { dateTime: (ms: number) => localDateTime(ms, locale) };
  const { file } = details;
  const sortSource = file.sortDateSource;
  const fileRows = fileDetailRows(file, (key, value) => formatDetailValue(key, value, dates), kind).map(({ key, label, labelKey, value }) => {
    let text = value;
    if (key === 'sortDate' && text !== '—' && typeof sortSource === 'string' && sortSource !== '') {
      const source = sortSource === 'capture' ? t('profile.metadata.sortSource.capture') : t('profile.metadata.sortSource.import');
      text = withDetail(text, source);
    }
    return <Row key={key} label={labelKey ? t(label) : label} value={text} />;
  });
  const embedded = Object.entries(details.embeddedMetadata);

  return (
    <div data-testid="file-details-body">
      <dl>{fileRows}</dl>
      {details.syncAttributions.length > 0 && (
        <>
          <Heading>{t('profile.metadata.syncTimes')}</Heading>
          <dl>
            {details.syncAttributions.map((a, i) => (
              <Row key={i} label={formatDetailValue('deviceId', a.deviceId, dates)} value={formatDetailValue('attributedAt', a.attributedAt, dates)} />
            ))}
          </dl>
        </>
      )}
      {details.sourceAssets.length > 0 && (
        <>
          <Heading>{t('profile.metadata.sourceAssets')}</Heading>
          {details.sourceAssets.map((asset, i) => (
            <dl key={i} className="mb-2 border-b border-white/10 pb-2 last:border-0">
              {Object.entries(asset).map(([key, value]) => (
                <Row key={key} label={key} value={formatDetailValue(key, value, dates)} />
              ))}
            </dl>
          ))}
        </>
      )}
      <Heading>{t('profile.metadata.embedded')}</Heading>
      {details.metadataReadStatus === 'unavailable' && <p className="text-sm text-neutral-300">{t('profile.metadata.unavailable')}</p>}
      {details.metadataReadStatus === 'failed' && (
        <p className="text-sm text-status-red">{t('profile.metadata.readFailed', { error: details.metadataError })}</p>
      )}
      {embedded.length > 0 ? (
        <dl>
          {embedded.map(([key, value]) => (
            <Row key={key} label={key} value={formatDetailValue(key, value, { ...dates, embedded: true })} />
          ))}
        </dl>
      ) : (
        details.metadataReadStatus === 'available' && <p className="text-sm text-neutral-300">{t('profile.metadata.noEmbedded')}</p>
      )}
    </div>
  );
}
