// The panel under the media: the caption, or the answers to questions about the photo.
import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { AnswerText } from './answerText';
import type { CaptionAndAnswers } from './useCaptionAndAnswers';

export interface LightboxTextPanelProps {
  text: CaptionAndAnswers;
  nonEnglish: boolean;
  /** A tab row: answers were given, or the caption of a video or a recording. */
  hasCaptionTab: boolean;
  goToCaptions(): void;
  goToModels(): void;
}

function TranslationToggle({ translated, onSwitch }: { translated: boolean; onSwitch(): void }) {
  const { t } = useTranslation('library');
  return (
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
}

function Answers({ text: x, nonEnglish }: Pick<LightboxTextPanelProps, 'text' | 'nonEnglish'>) {
  const { t } = useTranslation('library');
  const { answers } = x;
  return (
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
                {nonEnglish && a.translatedAnswer !== undefined && (
                  <TranslationToggle translated={showTranslated} onSwitch={() => x.toggleAnswerOriginal(i)} />
                )}
                <AnswerText text={showTranslated ? a.translatedAnswer! : a.answer} />
              </>
            )}
          </div>
        );
      })}
    </div>
  );
}

function Caption({ text: x, nonEnglish, goToCaptions, goToModels }: Omit<LightboxTextPanelProps, 'hasCaptionTab'>) {
  const { t } = useTranslation('library');
  const { caption, translatedCaption } = x;
  if (caption === null) {
    return (
      <p className="text-sm text-white/60">
        {t('lightbox.noCaptionHint')}{' '}
        <button type="button" onClick={goToCaptions} className="text-accent underline">
          {t('lightbox.noCaptionLink')}
        </button>
      </p>
    );
  }
  const showTranslated = translatedCaption !== null && !x.showEnglishCaption;
  return (
    <>
      {nonEnglish &&
        (translatedCaption !== null ? (
          <TranslationToggle translated={showTranslated} onSwitch={x.toggleEnglishCaption} />
        ) : x.captionTranslating ? (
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

export function LightboxTextPanel(props: LightboxTextPanelProps) {
  const { t } = useTranslation('library');
  const { text: x } = props;
  const { tab, setTab, answers } = x;
  return (
    <div className="w-full max-w-2xl rounded-lg bg-white/5 p-3 text-white" data-testid="lightbox-text-panel">
      {props.hasCaptionTab && (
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
      <div ref={x.answerPanel} className="max-h-48 overflow-y-auto">
        {x.captionLoading && x.caption === null ? (
          <p className="animate-pulse text-sm text-white/60">{t('lightbox.loadingCaption')}</p>
        ) : tab === 'answer' ? (
          <Answers {...props} />
        ) : (
          <Caption {...props} />
        )}
      </div>
    </div>
  );
}

function tabClass(active: boolean): string {
  return clsx('rounded-full px-2.5 py-0.5', active ? 'bg-white/20 text-white' : 'text-white/60 hover:text-white');
}
