import { useEffect, useRef, useState } from 'react';
import { ModalLayer, useModalLayer } from '../../components/ModalLayer';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { mediaKind } from '../../components/media';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { MediaImage } from '../library/viewers/MediaImage';
import { CropImage, PhotoDropZone } from './AddPersonDialog';
import {
  FACE_SEARCH_LIMIT,
  detectFacesInUpload,
  detectionErrorText,
  pastedImageFile,
  toFaceSearchResults,
  type DetectedFace,
  type FaceSearchResult,
} from './faceMatch';
import { ThumbnailImage } from './ThumbnailImage';

type Mode = 'upload' | 'pick' | 'results';

function MagnifierSymbol() {
  return (
    <svg viewBox="0 0 24 24" aria-hidden="true" className="h-8 w-8" fill="none" stroke="currentColor" strokeWidth={1.5}>
      <circle cx="11" cy="11" r="6" />
      <path d="M20 20l-4.5-4.5" />
    </svg>
  );
}

/** The first image on the clipboard, named and typed so the server can read it. */
function pastedImage(e: ClipboardEvent): File | null {
  const items = e.clipboardData?.items;
  if (!items) return null;
  for (const item of Array.from(items)) {
    if (!item.type.startsWith('image/')) continue;
    const file = item.getAsFile();
    return file ? pastedImageFile(file) : null;
  }
  return null;
}

/** Finds library photos of the person in an uploaded or pasted photo. */
export interface FaceSearchDialogProps {
  onClose: () => void;
  onSaveProfile: (face: unknown) => void;
}

export function FaceSearchDialog({ onClose, onSaveProfile }: FaceSearchDialogProps) {
  const { t } = useTranslation('people');
  const [mode, setMode] = useState<Mode>('upload');
  const [detecting, setDetecting] = useState(false);
  const [offered, setOffered] = useState<DetectedFace[]>([]);
  const [face, setFace] = useState<DetectedFace | null>(null);
  const [results, setResults] = useState<FaceSearchResult[]>([]);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [preview, setPreview] = useState<FaceSearchResult | null>(null);
  // Every upload, search or back step replaces the one before: only the newest answer counts.
  const rounds = useLatest('[PEOPLE] face search failed:');

  const search = async (chosen: DetectedFace) => {
    setMode('results');
    setFace(chosen);
    setResults([]);
    setSearching(true);
    setError(null);
    const applied = await rounds.run(
      async (signal) =>
        toFaceSearchResults(
          await requestJson('/api/faces/search', { method: 'POST', body: JSON.stringify({ embedding: chosen.embedding, limit: FACE_SEARCH_LIMIT }), signal }),
        ),
      { ok: setResults, fail: () => setError(t('faceSearch.searchError')) },
    );
    if (applied) setSearching(false);
  };

  const detect = async (file: File) => {
    setDetecting(true);
    setError(null);
    await rounds.run((signal) => detectFacesInUpload(file, file.name, signal), {
      ok: (result) => {
        setDetecting(false);
        if (result.count === 0 || result.faces.length === 0) setError(t('faceSearch.error.noFace'));
        else if (result.faces.length === 1) void search(result.faces[0]!);
        else {
          setOffered(result.faces);
          setMode('pick');
        }
      },
      fail: (_text, e) => {
        setDetecting(false);
        setError(detectionErrorText(e, { modelsUnavailable: t('faceSearch.error.modelsUnavailable'), fallback: t('faceSearch.error.detectFailed') }));
      },
    });
  };

  const detectRef = useRef(detect);
  detectRef.current = detect;
  const detectingRef = useRef(detecting);
  detectingRef.current = detecting;

  useEffect(() => {
    if (mode !== 'upload') return;
    const onPaste = (e: ClipboardEvent) => {
      if (detectingRef.current) return;
      const file = pastedImage(e);
      if (!file) return;
      e.preventDefault();
      void detectRef.current(file);
    };
    document.addEventListener('paste', onPaste);
    return () => document.removeEventListener('paste', onPaste);
  }, [mode]);

  const back = () => {
    rounds.cancel();
    setMode('upload');
    setResults([]);
    setOffered([]);
    setFace(null);
    setSearching(false);
    setDetecting(false);
    setError(null);
  };

  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onClose, asked: true });
  return (
    <div ref={layerRef} className="fixed inset-0 z-[60] flex items-center justify-center bg-black/60" role="dialog" aria-modal="true" aria-label={t('faceSearch.title')}>
      <div data-testid="face-search-dialog" className="flex max-h-[90vh] w-[560px] max-w-full flex-col rounded-lg bg-surface shadow-xl">
        <div className="flex items-center gap-2 border-b border-border p-3">
          {mode !== 'upload' && (
            <button type="button" aria-label={t('common:action.back')} onClick={back} className="px-1 text-text-secondary">
              ←
            </button>
          )}
          <h2 className="flex-1 text-lg font-semibold text-text-primary">{t('faceSearch.title')}</h2>
          <button type="button" aria-label={t('photoView.close')} onClick={onClose} className="px-1 text-text-secondary">
            ✕
          </button>
        </div>
        <div className="flex flex-col gap-3 overflow-y-auto p-4">
          {mode === 'upload' && (
            <PhotoDropZone testId="face-search-drop" disabled={detecting} onFile={(f) => void detect(f)}>
              {detecting ? (
                <span>{t('faceSearch.detecting')}</span>
              ) : (
                <>
                  <MagnifierSymbol />
                  <span className="text-text-primary">{t('faceSearch.dropPrompt')}</span>
                  <span className="text-xs text-text-tertiary">{t('faceSearch.hint')}</span>
                </>
              )}
            </PhotoDropZone>
          )}

          {mode === 'pick' && (
            <div className="flex flex-col gap-2">
              <p className="text-sm text-text-secondary">{t('faceSearch.multipleFaces')}</p>
              <div className="flex flex-wrap gap-2">
                {offered.map((f, i) => (
                  <button key={`${f.index}-${i}`} type="button" data-face-choice={f.index} onClick={() => void search(f)} className="rounded hover:ring-2 hover:ring-accent">
                    <CropImage crop={f.cropBase64} alt={t('faceSearch.faceAlt', { index: i + 1 })} size={96} />
                  </button>
                ))}
              </div>
            </div>
          )}

          {mode === 'results' && face && (
            <>
              <div className="flex items-center gap-3">
                <CropImage crop={face.cropBase64} alt={t('faceSearch.referenceAlt')} size={48} />
                <div className="flex-1">
                  <p className="text-sm text-text-primary">{t('faceSearch.searchingByFace')}</p>
                  <p data-testid="face-search-count" className="text-xs text-text-tertiary">
                    {searching ? t('faceSearch.searching') : t('faceSearch.count.result', { count: results.length })}
                  </p>
                </div>
                <button
                  type="button"
                  onClick={() => {
                    onClose();
                    onSaveProfile({ cropBase64: face.cropBase64, embedding: face.embedding });
                  }}
                  className="rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover"
                >
                  {t('faceSearch.saveAsProfile')}
                </button>
              </div>
              {searching ? (
                <p className="text-sm text-text-secondary">{t('faceSearch.searching')}</p>
              ) : results.length === 0 ? (
                !error && <p className="text-sm text-text-secondary">{t('faceSearch.noResults')}</p>
              ) : (
                <div className="grid grid-cols-4 gap-1">
                  {results.map((r) => (
                    <button
                      key={r.fileId}
                      type="button"
                      title={r.filename}
                      data-face-search-result={r.fileId}
                      onClick={() => setPreview(r)}
                      className="relative aspect-square overflow-hidden rounded bg-surface-raised"
                    >
                      <ThumbnailImage fileId={r.fileId} alt={r.filename} />
                      {mediaKind(r) === 'video' && <VideoThumbMark />}
                    </button>
                  ))}
                </div>
              )}
            </>
          )}

          {error && (
            <p role="alert" className="text-sm text-status-red">
              {error}
            </p>
          )}
        </div>
      </div>

      {preview && (
        <ModalLayer asked onEscape={() => setPreview(null)}>
        <div role="presentation" data-testid="face-search-preview" className="fixed inset-0 z-[70] flex flex-col items-center justify-center gap-2 bg-black/90 p-8" onClick={() => setPreview(null)}>
          <button
            type="button"
            aria-label={t('photoView.close')}
            onClick={() => setPreview(null)}
            className="absolute right-4 top-4 text-2xl text-white"
          >
            ✕
          </button>
          <div role="presentation" className="flex max-h-[85vh] max-w-full items-center justify-center" onClick={(e) => e.stopPropagation()}>
            <MediaImage fileId={preview.fileId} alt={preview.filename} logContext="PeoplePage" />
          </div>
          {/* eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-noninteractive-element-interactions -- only keeps a click inside from reaching the backdrop; not a control */}
          <p className="text-sm text-white" onClick={(e) => e.stopPropagation()}>
            {preview.filename}
          </p>
        </div>
        </ModalLayer>
      )}
    </div>
  );
}
