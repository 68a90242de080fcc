import { useEffect, useRef, useState } from 'react';
import { useModalLayer } from '../../components/ModalLayer';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import type { SearchResult } from '../../api/records';
import { toSearchAnswer } from '../library/useLibrarySearch';
import { ChatThumbnail } from './ChatThumbnail';
import { PICKER_LIMIT, type AttachedPhoto } from './chatModel';

export interface PhotoPickerProps {
  onPick(photo: AttachedPhoto): void;
  onClose(): void;
}

/** Overlay to find one photo to ask about; each change of the field searches again. */
export function PhotoPicker({ onPick, onClose }: PhotoPickerProps) {
  const { t } = useTranslation('chat');
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<SearchResult[]>([]);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Only the newest query's answer counts, and none after the picker closed.
  const latest = useLatest('[ChatPage] photo picker search failed:');
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    field.current?.focus();
  }, []);

  const change = (value: string) => {
    setQuery(value);
    setResults([]);
    setError(null);
    if (value.trim() === '') {
      latest.cancel();
      setSearching(false);
      return;
    }
    setSearching(true);
    void latest.run(
      (signal) =>
        requestJson('/api/search', { method: 'POST', body: JSON.stringify({ q: value, mediaType: 'image', limit: PICKER_LIMIT }), signal }),
      {
        ok: (body) => {
          setResults(toSearchAnswer(body).results);
          setSearching(false);
        },
        fail: (text) => {
          setError(text);
          setSearching(false);
        },
      },
    );
  };

  let status: string | null = null;
  if (searching) status = t('picker.searching');
  else if (error !== null) status = t('common:error.loadFailed', { error });
  else if (query.trim() === '') status = t('picker.typeToSearch');
  else if (results.length === 0) status = t('picker.noPhotos');

  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onClose, asked: true });
  return (
    <div role="presentation" ref={layerRef}
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-6"
      data-testid="chat-photo-picker"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-label={t('input.attachTitle')} className="flex max-h-[80vh] w-full max-w-xl flex-col rounded-xl border border-border bg-surface p-4 shadow-xl">
        <div className="mb-3 flex items-center gap-2">
          <input
            ref={field}
            value={query}
            onChange={(e) => change(e.target.value)}
            placeholder={t('picker.title')}
            data-testid="chat-picker-input"
            className="min-w-0 flex-1 rounded-md border border-border bg-background px-3 py-1.5 text-sm text-text-primary outline-none placeholder:text-text-tertiary focus:border-accent"
          />
          <button type="button" onClick={onClose} aria-label={t('common:action.close')} data-testid="chat-picker-close" className="rounded-md px-2 py-1 text-text-secondary hover:bg-surface-raised">
            ✕
          </button>
        </div>
        {status !== null && (
          <p className="py-6 text-center text-sm text-text-secondary" data-testid="chat-picker-status">
            {status}
          </p>
        )}
        {!searching && results.length > 0 && (
          <div className="grid gap-2 overflow-y-auto" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(80px, 1fr))' }}>
            {results.map((r) => (
              <button
                key={r.fileId}
                type="button"
                title={r.filename}
                data-testid="chat-picker-result"
                onClick={() => onPick({ fileId: r.fileId, filename: r.filename, mimeType: r.mimeType, thumbnailMtime: r.thumbnailMtime ?? null })}
                className="aspect-square overflow-hidden rounded-md border border-border hover:border-accent"
              >
                <ChatThumbnail fileId={r.fileId} thumbnailMtime={r.thumbnailMtime} alt={r.filename} className="h-full w-full bg-surface-raised object-cover" />
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
