// One file of the library grid over a dark backdrop: the media, its facts,
// the AI caption (translated when the interface is not English) and
// questions about a photo.
import clsx from 'clsx';
import { useEffect, useRef, useState, type FormEvent, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { FileDetailsPanel } from '../../components/FileDetailsPanel';
import { isHeic, mediaKind } from '../../components/media';
import { normalizeLanguage } from '../../i18n/language';
import { archiveFullReason, archiveStatusLabel, formatSize, formatTakenDate } from '../library/format';
import type { GridItem } from '../library/gridItem';
import { AudioPlayer } from '../library/viewers/AudioPlayer';
import { LibraryPhoto } from '../library/viewers/LibraryPhoto';
import { VideoPlayer } from '../library/viewers/VideoPlayer';
import { AnswerText } from './answerText';
import { askPhoto, fetchCaption, planQuestion, pointsToModels, QUESTION_MAX, questionErrorText, translate, translateCached } from './photoAi';

export const ANSWER_SCROLL_DELAY_MS = 50;

export interface AnswerEntry {
  question: string;
  answer: string;
  pending: boolean;
  translatedAnswer?: string;
  translatedQuery?: string;
  showOriginal?: boolean;
}

type Tab = 'caption' | 'answer';

const stop = (e: MouseEvent) => e.stopPropagation();
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface LightboxProps {
  files: readonly GridItem[];
  index: number;
  onClose: () => void;
  onPrev: () => void;
  onNext: () => void;
  gemmaEnabled: boolean;
  /** More files follow the loaded ones: Next stays on at the last loaded file. */
  hasMore?: boolean;
}

export function Lightbox({ files, index, onClose, onPrev, onNext, gemmaEnabled, hasMore = false }: LightboxProps) {
  const { t, i18n } = useTranslation('library');
  const navigate = useNavigate();
  const language = normalizeLanguage(i18n.resolvedLanguage ?? i18n.language ?? 'en');
  const nonEnglish = language !== 'en';
  const file = files[index]!;
  const kind = mediaKind(file);
  const isPicture = file.mimeType.startsWith('image/');
  const canAsk = isPicture && gemmaEnabled;

  const [caption, setCaption] = useState<string | null>(null);
  const [captionLoading, setCaptionLoading] = useState(true);
  // The caption translation with the caption and language it belongs to.
  const [captionTranslation, setCaptionTranslation] = useState<{ key: string; text: string | null } | null>(null);
  const [showEnglishCaption, setShowEnglishCaption] = useState(false);
  const [question, setQuestion] = useState('');
  const [answers, setAnswers] = useState<AnswerEntry[]>([]);
  const [asking, setAsking] = useState(false);
  const [qaError, setQaError] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>('caption');
  const answerPanel = useRef<HTMLDivElement>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // Caption of the file shown; leaving the file cancels the request.
  useEffect(() => {
    const controller = new AbortController();
    setCaption(null);
    setAnswers([]);
    setQaError(null);
    setQuestion('');
    setTab('caption');
    setCaptionLoading(true);
    fetchCaption(file.id, controller.signal).then(
      (text) => {
        if (!controller.signal.aborted) setCaption(text);
      },
      () => {
        if (!controller.signal.aborted) setCaption(null);
      },
    ).finally(() => {
      if (!controller.signal.aborted) setCaptionLoading(false);
    });
    return () => controller.abort();
  }, [file.id]);

  const captionKey = `${language}\n${caption ?? ''}`;
  const wantsTranslation = nonEnglish && caption !== null;
  // Until the answer for this caption and language is in, the translation is under way.
  const captionTranslating = wantsTranslation && captionTranslation?.key !== captionKey;
  const translatedCaption = wantsTranslation && captionTranslation?.key === captionKey ? captionTranslation.text : null;

  useEffect(() => {
    if (!nonEnglish || caption === null) return;
    let current = true;
    const key = `${language}\n${caption}`;
    translateCached(caption, language).then(
      (text) => current && setCaptionTranslation({ key, text }),
      (e: unknown) => {
        if (!current) return;
        console.warn('[TRANSLATE] Caption translation failed:', messageOf(e));
        setCaptionTranslation({ key, text: null });
      },
    );
    return () => {
      current = false;
    };
  }, [caption, language, nonEnglish]);

  const scrollTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (scrollTimer.current !== null) clearTimeout(scrollTimer.current);
  }, []);

  const ask = async (e: FormEvent) => {
    e.preventDefault();
    const q = question.trim();
    if (q === '' || asking) return;
    const lang = language;
    setAsking(true);
    setQaError(null);
    setQuestion('');
    setAnswers((list) => [{ question: q, answer: '', pending: true }, ...list]);
    setTab('answer');
    try {
      const plan = planQuestion(q, lang);
      let send = q;
      let translatedQuery: string | undefined;
      if (plan.kind === 'respondIn' || plan.kind === 'asIs') {
        send = plan.send;
      } else {
        try {
          translatedQuery = await translate(q, 'en');
          send = translatedQuery;
        } catch (err) {
          console.warn('[TRANSLATE] Q&A question translation failed, using original:', messageOf(err));
        }
      }
      const answer = await askPhoto(file.id, send);
      let translatedAnswer: string | undefined;
      if (lang !== 'en' && answer !== '' && plan.kind !== 'respondIn') {
        try {
          translatedAnswer = await translateCached(answer, lang);
        } catch (err) {
          console.warn('[TRANSLATE] Q&A answer translation failed:', messageOf(err));
        }
      }
      if (!alive.current) return;
      const entry: AnswerEntry = { question: q, answer, pending: false };
      if (translatedAnswer !== undefined) entry.translatedAnswer = translatedAnswer;
      if (translatedQuery !== undefined) entry.translatedQuery = translatedQuery;
      setAnswers((list) => [entry, ...list.slice(1)]);
      scrollTimer.current = setTimeout(() => answerPanel.current?.scrollTo({ top: 0, behavior: 'smooth' }), ANSWER_SCROLL_DELAY_MS);
    } catch (err) {
      if (!alive.current) return;
      setAnswers((list) => (list[0]?.pending ? list.slice(1) : list));
      setQaError(questionErrorText(err));
    } finally {
      if (alive.current) setAsking(false);
    }
  };

  const goToCaptions = () => {
    onClose();
    navigate(`/settings?tab=indexing&scrollTo=generate-captions&_t=${Date.now()}`);
  };
  const goToModels = () => {
    onClose();
    navigate(`/settings?tab=models&scrollTo=load-model&_t=${Date.now()}`);
  };

  const hasCaptionTab = answers.length > 0 || ((kind === 'video' || kind === 'audio') && (caption !== null || captionLoading));
  const showPanel = caption !== null || captionLoading || answers.length > 0;
  const status = { archiveStatus: file.archiveStatus, archiveStatusReasonCode: file.archiveStatusReasonCode, archiveStatusDetail: file.archiveStatusDetail };
  const fullReason = archiveFullReason(t, status);
  const facts = [formatTakenDate(file.takenAt, language), typeof file.sizeBytes === 'number' ? formatSize(file.sizeBytes) : '', file.mimeType].filter((x) => x !== '');

  const toggle = (translated: boolean, onSwitch: () => void) => (
    <p className="mb-1 text-xs text-white/50" data-testid="translation-toggle">
      {translated ? (
        <>
          {t('translate.translatedFrom')} ·{' '}
          <button type="button" onClick={onSwitch} className="underline hover:text-white">
            {t('translate.showOriginal')}
          </button>
        </>
      ) : (
        <button type="button" onClick={onSwitch} className="underline hover:text-white">
          {t('translate.showTranslation')}
        </button>
      )}
    </p>
  );

  let panelBody: JSX.Element;
  if (captionLoading && caption === null) {
    panelBody = <p className="animate-pulse text-sm text-white/60">{t('lightbox.loadingCaption')}</p>;
  } else if (tab === 'answer') {
    panelBody = (
      <div className="divide-y divide-white/10" data-testid="qa-answers">
        {answers.map((a, i) => {
          const showTranslated = a.translatedAnswer !== undefined && !a.showOriginal;
          return (
            <div key={answers.length - i} className="py-2 first:pt-0" data-testid="qa-entry">
              <p className="mb-1 text-sm font-medium text-white/90">
                {'Q: '}
                {a.question}
              </p>
              {a.translatedQuery !== undefined && <p className="mb-1 text-xs text-white/50">{t('translate.searchedAs', { translated: a.translatedQuery })}</p>}
              {a.pending ? (
                <p className="flex items-center gap-2 text-sm text-white/60">
                  <span className="h-2 w-2 animate-pulse rounded-full bg-accent" aria-hidden="true" />
                  {t('lightbox.thinking')}
                </p>
              ) : (
                <>
                  {nonEnglish &&
                    a.translatedAnswer !== undefined &&
                    toggle(showTranslated, () => setAnswers((list) => list.map((x, j) => (j === i ? { ...x, showOriginal: !x.showOriginal } : x))))}
                  <AnswerText text={showTranslated ? a.translatedAnswer! : a.answer} />
                </>
              )}
            </div>
          );
        })}
      </div>
    );
  } else if (caption === null) {
    panelBody = (
      <p className="text-sm text-white/60">
        {t('lightbox.noCaptionHint')}{' '}
        <button type="button" onClick={goToCaptions} className="text-accent underline">
          {t('lightbox.noCaptionLink')}
        </button>
      </p>
    );
  } else {
    const showTranslated = translatedCaption !== null && !showEnglishCaption;
    panelBody = (
      <>
        {nonEnglish &&
          (translatedCaption !== null ? (
            toggle(showTranslated, () => setShowEnglishCaption((v) => !v))
          ) : captionTranslating ? (
            <p className="mb-1 animate-pulse text-xs text-white/50">{t('translate.translating')}</p>
          ) : (
            <p className="mb-1 text-xs text-white/50">
              {t('translate.unavailable')}{' '}
              <button type="button" onClick={goToModels} className="underline hover:text-white">
                {t('qa.goToModels')}
              </button>
            </p>
          ))}
        <p className="whitespace-pre-line text-sm leading-relaxed" data-testid="lightbox-caption">
          {showTranslated ? translatedCaption : caption}
        </p>
      </>
    );
  }

  return (
    <div className="fixed inset-0 z-50 flex bg-black/90" data-testid="lightbox" onClick={onClose}>
      <div className="absolute right-14 top-0 h-12 w-48">
        <FileDetailsPanel fileId={file.id} />
      </div>
      <button
        type="button"
        aria-label={t('lightbox.close')}
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
        className="absolute right-3 top-3 z-40 flex h-9 w-9 items-center justify-center rounded-full bg-black/60 text-lg text-white hover:bg-black/80"
      >
        ✕
      </button>
      <button
        type="button"
        aria-label={t('lightbox.previous')}
        disabled={index <= 0}
        onClick={(e) => {
          e.stopPropagation();
          onPrev();
        }}
        className="absolute left-3 top-1/2 z-40 flex h-12 w-12 -translate-y-1/2 items-center justify-center rounded-full bg-black/60 text-3xl text-white hover:bg-black/80 disabled:opacity-30"
      >
        ‹
      </button>
      <button
        type="button"
        aria-label={t('lightbox.next')}
        disabled={index >= files.length - 1 && !hasMore}
        onClick={(e) => {
          e.stopPropagation();
          onNext();
        }}
        className="absolute right-3 top-1/2 z-40 flex h-12 w-12 -translate-y-1/2 items-center justify-center rounded-full bg-black/60 text-3xl text-white hover:bg-black/80 disabled:opacity-30"
      >
        ›
      </button>

      <div className="mx-auto flex h-full w-full max-w-5xl flex-col items-center gap-3 px-20 py-14" onClick={stop} data-testid="lightbox-content">
        <div className="flex min-h-0 w-full flex-1 items-center justify-center">
          {kind === 'video' ? (
            <VideoPlayer file={{ id: file.id, filename: file.filename, mimeType: file.mimeType, ...(file.sizeBytes !== undefined ? { sizeBytes: file.sizeBytes } : {}) }} />
          ) : kind === 'audio' ? (
            <AudioPlayer file={{ id: file.id, mimeType: file.mimeType }} />
          ) : (
            <LibraryPhoto id={file.id} alt={file.filename} timingSurface="desktop-library" logHeicTiming={isHeic(file)} />
          )}
        </div>

        <p className="flex flex-wrap items-center justify-center gap-x-3 text-sm text-white/80" data-testid="lightbox-facts">
          <span className="font-medium text-white">{file.filename}</span>
          {facts.map((f) => (
            <span key={f}>{f}</span>
          ))}
          <span
            data-testid="lightbox-archive-status"
            className={clsx(file.archiveStatus === 'needs_attention' ? 'text-status-red' : file.archiveStatus === 'syncing' ? 'text-status-yellow' : 'text-status-green')}
          >
            {archiveStatusLabel(t, file.archiveStatus)}
            {fullReason ? ` — ${fullReason}` : ''}
          </span>
        </p>

        {showPanel ? (
          <div className="w-full max-w-2xl rounded-lg bg-white/5 p-3 text-white" data-testid="lightbox-text-panel">
            {hasCaptionTab && (
              <div role="tablist" className="mb-2 flex gap-2 text-xs">
                <button type="button" role="tab" aria-selected={tab === 'caption'} onClick={() => setTab('caption')} className={tabClass(tab === 'caption')}>
                  {t('lightbox.tab.caption')}
                </button>
                {answers.length > 0 && (
                  <button type="button" role="tab" aria-selected={tab === 'answer'} onClick={() => setTab('answer')} className={tabClass(tab === 'answer')}>
                    {t('lightbox.tab.answers', { count: answers.length })}
                  </button>
                )}
              </div>
            )}
            <div ref={answerPanel} className="max-h-48 overflow-y-auto">
              {panelBody}
            </div>
          </div>
        ) : (
          isPicture &&
          gemmaEnabled && (
            <button type="button" onClick={goToCaptions} className="text-xs text-white/60 underline hover:text-white">
              {t('lightbox.noCaption')}
            </button>
          )
        )}

        {canAsk && (
          <form onSubmit={(e) => void ask(e)} className="w-full max-w-2xl" data-testid="qa-form">
            <div className="flex gap-2">
              <input
                type="text"
                value={question}
                maxLength={QUESTION_MAX}
                placeholder={t('qa.placeholder')}
                onChange={(e) => setQuestion(e.target.value.slice(0, QUESTION_MAX))}
                // Left and Right move the caret here; on the page they would step to another file and drop the question.
                onKeyDown={(e) => {
                  if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') e.stopPropagation();
                }}
                className="min-w-0 flex-1 rounded-md border border-white/20 bg-white/10 px-3 py-1.5 text-sm text-white outline-none placeholder:text-white/40"
                data-testid="qa-input"
              />
              <button type="submit" disabled={asking || question.trim() === ''} className="rounded-md bg-accent px-3 py-1.5 text-sm text-white hover:bg-accent-hover disabled:opacity-40" data-testid="qa-ask">
                {asking ? <span className="animate-pulse">{t('qa.thinking')}</span> : t('qa.ask')}
              </button>
            </div>
            {asking && <p className="mt-1 text-xs text-white/60">{t('qa.analyzing')}</p>}
            {qaError !== null && (
              <p role="alert" className="mt-1 text-xs text-status-red" data-testid="qa-error">
                {qaError}{' '}
                {pointsToModels(qaError) && (
                  <button type="button" onClick={goToModels} className="underline">
                    {t('qa.goToModels')}
                  </button>
                )}
              </p>
            )}
          </form>
        )}
      </div>
    </div>
  );
}

function tabClass(active: boolean): string {
  return clsx('rounded-full px-2.5 py-0.5', active ? 'bg-white/20 text-white' : 'text-white/60 hover:text-white');
}
