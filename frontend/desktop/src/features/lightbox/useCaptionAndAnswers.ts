// The shown file's AI caption (translated when the interface is not English) and
// the questions asked about it, newest first. Leaving the file starts both afresh.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { askPhoto, fetchCaption, planQuestion, questionErrorText, translate, translateCached } from './photoAi';
import { useLatest } from '../../api/useRequest';

export const ANSWER_SCROLL_DELAY_MS = 50;

export interface AnswerEntry {
  question: string;
  answer: string;
  pending: boolean;
  translatedAnswer?: string;
  translatedQuery?: string;
  showOriginal?: boolean;
}

export type Tab = 'caption' | 'answer';

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export type CaptionAndAnswers = ReturnType<typeof useCaptionAndAnswers>;

export function useCaptionAndAnswers(fileId: number, language: string, nonEnglish: boolean) {
  const [caption, setCaption] = useState<string | null>(null);
  const [captionLoading, setCaptionLoading] = useState(true);
  // The caption translation with the caption and language it belongs to.
  const [captionTranslation, setCaptionTranslation] = useState<{ key: string; text: string | null } | null>(null);
  const [showEnglishCaption, setShowEnglishCaption] = useState(false);
  const [question, setQuestion] = useState('');
  const [answers, setAnswers] = useState<AnswerEntry[]>([]);
  const [qaError, setQaError] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>('caption');
  const answerPanel = useRef<HTMLDivElement>(null);
  const [asking, setAsking] = useState(false);
  // One question at a time, about the file shown: leaving the file drops its answer. The caption
  // and its translation of the file shown, the newest only.
  const asked = useLatest('[lightbox] question failed:');
  const captionRead = useLatest('[lightbox] caption read failed:');
  const translation = useLatest('[TRANSLATE] Caption translation failed:');

  // Caption of the file shown; leaving the file cancels the request.
  useEffect(() => {
    setCaption(null);
    setAnswers([]);
    setQaError(null);
    setQuestion('');
    setTab('caption');
    asked.cancel();
    setAsking(false);
    setShowEnglishCaption(false);
    setCaptionLoading(true);
    void captionRead.run((signal) => fetchCaption(fileId, signal), {
      ok: (text) => {
        setCaption(text);
        setCaptionLoading(false);
      },
      fail: () => {
        setCaption(null);
        setCaptionLoading(false);
      },
    });
  }, [fileId, captionRead, asked]);

  const captionKey = `${language}\n${caption ?? ''}`;
  const wantsTranslation = nonEnglish && caption !== null;
  // Until the answer for this caption and language is in, the translation is under way.
  const captionTranslating = wantsTranslation && captionTranslation?.key !== captionKey;
  const translatedCaption = wantsTranslation && captionTranslation?.key === captionKey ? captionTranslation.text : null;

  useEffect(() => {
    if (!nonEnglish || caption === null) {
      translation.cancel();
      return;
    }
    const key = `${language}\n${caption}`;
    void translation.run(() => translateCached(caption, language), {
      ok: (text) => setCaptionTranslation({ key, text }),
      fail: () => setCaptionTranslation({ key, text: null }),
    });
  }, [caption, language, nonEnglish, translation]);

  const scrollTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (scrollTimer.current !== null) clearTimeout(scrollTimer.current);
  }, []);

  const ask = (e: FormEvent) => {
    e.preventDefault();
    const q = question.trim();
    if (q === '' || asking) return;
    const lang = language;
    setAsking(true);
    setQaError(null);
    setQuestion('');
    setAnswers((list) => [{ question: q, answer: '', pending: true }, ...list]);
    setTab('answer');
    return asked.run(
      async () => {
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
        const answer = await askPhoto(fileId, send);
        let translatedAnswer: string | undefined;
        if (lang !== 'en' && answer !== '' && plan.kind !== 'respondIn') {
          try {
            translatedAnswer = await translateCached(answer, lang);
          } catch (err) {
            console.warn('[TRANSLATE] Q&A answer translation failed:', messageOf(err));
          }
        }
        const entry: AnswerEntry = { question: q, answer, pending: false };
        if (translatedAnswer !== undefined) entry.translatedAnswer = translatedAnswer;
        if (translatedQuery !== undefined) entry.translatedQuery = translatedQuery;
        return entry;
      },
      {
        ok: (entry) => {
          setAsking(false);
          setAnswers((list) => [entry, ...list.slice(1)]);
          scrollTimer.current = setTimeout(() => answerPanel.current?.scrollTo({ top: 0, behavior: 'smooth' }), ANSWER_SCROLL_DELAY_MS);
        },
        fail: (_text, err) => {
          setAsking(false);
          setAnswers((list) => (list[0]?.pending ? list.slice(1) : list));
          setQaError(questionErrorText(err));
        },
      },
    );
  };

  return {
    caption,
    captionLoading,
    captionTranslating,
    translatedCaption,
    showEnglishCaption,
    toggleEnglishCaption: () => setShowEnglishCaption((v) => !v),
    question,
    setQuestion,
    answers,
    toggleAnswerOriginal: (i: number) => setAnswers((list) => list.map((x, j) => (j === i ? { ...x, showOriginal: !x.showOriginal } : x))),
    asking,
    qaError,
    tab,
    setTab,
    answerPanel,
    ask,
  };
}
