// A question about the photo shown, with what went wrong with the last one.
import { useTranslation } from 'react-i18next';
import { pointsToModels, QUESTION_MAX } from './photoAi';
import type { CaptionAndAnswers } from './useCaptionAndAnswers';

export function QuestionForm({ text: x, goToModels }: { text: CaptionAndAnswers; goToModels(): void }) {
  const { t } = useTranslation('library');
  const { question, asking, qaError } = x;
  return (
    <form onSubmit={(e) => void x.ask(e)} className="w-full max-w-2xl" data-testid="qa-form">
      <div className="flex gap-2">
        <input
          type="text"
          value={question}
          maxLength={QUESTION_MAX}
          placeholder={t('qa.placeholder')}
          onChange={(e) => x.setQuestion(e.target.value.slice(0, QUESTION_MAX))}
          // Left and Right move the caret here; on the page they would step to another file and drop the question.
          onKeyDown={(e) => {
            if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') e.stopPropagation();
          }}
          className="min-w-0 flex-1 rounded-md border border-white/20 bg-white/10 px-3 py-1.5 text-sm text-white outline-none placeholder:text-white/40 focus-visible:border-white/60 focus-visible:outline focus-visible:outline-2 focus-visible:outline-white"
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
  );
}
