// What the assistant said: an error, a photo answer, or search results under their summary.
import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import type { SearchResult } from '../../api/records';
import { mediaKind } from '../../components/media';
import { VideoThumbMark } from '../../components/VideoThumbMark';
import { currentLanguage } from '../../i18n';
import { useAppStore } from '../../stores/appStore';
import { ChatThumbnail } from './ChatThumbnail';
import type { ChatView } from './chatModel';
import type { SummaryTranslations } from './useChatSession';

const REASON_KEYS: Record<string, string> = {
  semantic: 'reason.semantic',
  caption: 'reason.caption',
  ocr: 'reason.ocr',
  audio: 'reason.audio',
  filename: 'reason.filename',
  tag: 'reason.tag',
  face: 'reason.face',
  date: 'reason.date',
};

export const isVideo = (p: { mimeType: string | null; filename: string }) => mediaKind(p) === 'video';

export function PulsingDot({ className }: { className?: string }) {
  return <span className={clsx('inline-block h-2 w-2 animate-pulse rounded-full', className ?? 'bg-accent')} aria-hidden="true" />;
}

function ResultTile({ r }: { r: SearchResult }) {
  const { t } = useTranslation('chat');
  const showBadges = useAppStore((s) => s.showSearchReasonBadges);
  const reasonLabel = (reason: unknown) => {
    const word = String(reason);
    // Own keys only: a reason named like a built-in ("constructor") is shown as written.
    return Object.hasOwn(REASON_KEYS, word) ? t(REASON_KEYS[word]!) : word;
  };
  return (
    <div className="group relative" data-testid="chat-result-tile" data-file-id={r.fileId}>
      <div className="relative aspect-square overflow-hidden rounded-lg border border-border-subtle">
        <ChatThumbnail fileId={r.fileId} thumbnailMtime={r.thumbnailMtime} alt={r.filename} className="h-full w-full bg-surface-raised object-cover" />
        {isVideo(r) && <VideoThumbMark />}
        <span className="pointer-events-none absolute inset-x-0 bottom-0 truncate bg-black/60 px-1.5 py-0.5 text-xs text-white opacity-0 transition-opacity group-hover:opacity-100">
          {r.filename}
        </span>
      </div>
      {showBadges && r.matchReasons.length > 0 && (
        <div className="mt-1 flex flex-wrap gap-1">
          {r.matchReasons.map((reason, i) => (
            <span key={i} data-testid="chat-reason-badge" className="rounded bg-accent-subtle px-1.5 text-xs text-accent">
              {reasonLabel(reason)}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}

function SummaryBox({ summary, translations }: { summary: string; translations: SummaryTranslations }) {
  const { t } = useTranslation('chat');
  const translation = currentLanguage() !== 'en' ? translations.translated.get(summary) : undefined;
  const original = translations.showingOriginal.has(summary);
  return (
    <div className="mb-2 rounded-lg border border-border bg-surface-raised p-3" data-testid="chat-summary">
      {translation !== undefined && (
        <button
          type="button"
          onClick={() => translations.toggleOriginal(summary)}
          data-testid="chat-summary-toggle"
          className="mb-1 text-xs text-text-tertiary hover:text-text-primary"
        >
          {original ? t('translate.showTranslation') : `${t('translate.translatedFrom')} · ${t('translate.showOriginal')}`}
        </button>
      )}
      {translations.translating.has(summary) && (
        <p className="mb-1 flex items-center gap-1.5 text-xs text-text-tertiary" data-testid="chat-summary-translating">
          <PulsingDot /> {t('translate.translating')}
        </p>
      )}
      <div className="max-h-56 overflow-y-auto whitespace-pre-wrap [overflow-wrap:anywhere] text-sm text-text-primary" data-testid="chat-summary-text">
        {translation !== undefined && !original ? translation : summary}
      </div>
    </div>
  );
}

export interface ChatAnswerProps {
  view: Exclude<ChatView, { kind: 'user' }>;
  /** This is the newest message and its summary is still awaited. */
  awaitingSummary: boolean;
  translations: SummaryTranslations;
}

export function ChatAnswer({ view: v, awaitingSummary, translations }: ChatAnswerProps) {
  const { t } = useTranslation('chat');
  if (v.kind === 'error') {
    return (
      <p role="alert" className="rounded-lg border border-status-red/40 bg-status-red/10 px-3 py-2 text-sm text-status-red [overflow-wrap:anywhere]" data-testid="chat-error">
        {t('error.prefix', { message: v.message })}
      </p>
    );
  }
  if (v.kind === 'answer') {
    return (
      <p className="whitespace-pre-wrap [overflow-wrap:anywhere] rounded-lg bg-surface-raised px-3 py-2 text-sm text-text-primary" data-testid="chat-answer">
        {v.answer}
      </p>
    );
  }
  const summaryBox = v.summary !== null && <SummaryBox summary={v.summary} translations={translations} />;
  if (v.results.length === 0) {
    // A summary can still come for a search that found nothing; it goes under the line.
    return (
      <div className="w-full">
        <p className="text-sm text-text-secondary" data-testid="chat-no-results">
          {t('results.noResults')}
        </p>
        {summaryBox && <div className="mt-2">{summaryBox}</div>}
      </div>
    );
  }
  let summaryPart = null;
  if (summaryBox) summaryPart = summaryBox;
  else if (v.summaryError !== null)
    summaryPart = (
      <p className="mb-2 text-sm text-text-tertiary" data-testid="chat-summary-error">
        {t('results.summaryUnavailable', { error: v.summaryError })}
      </p>
    );
  else if (awaitingSummary)
    summaryPart = (
      <p className="mb-2 flex items-center gap-2 text-sm text-text-secondary" data-testid="chat-generating-summary">
        <PulsingDot /> {t('results.generatingSummary')}
      </p>
    );
  return (
    <div className="w-full">
      {summaryPart}
      <p className="mb-2 text-xs text-text-tertiary" data-testid="chat-result-count">
        {t('results.count', { count: v.results.length })}
        {v.elapsedMs !== null && ` · ${t('results.elapsed', { ms: v.elapsedMs })}`}
      </p>
      <div className="grid gap-2" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(120px, 1fr))' }}>
        {v.results.map((r, index) => (
          <ResultTile key={`${r.fileId}-${index}`} r={r} />
        ))}
      </div>
    </div>
  );
}
