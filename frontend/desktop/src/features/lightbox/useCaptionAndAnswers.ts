// The shown file's AI caption (translated when the interface is not English) and
// the questions asked about it, newest first. Leaving the file starts both afresh.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { askPhoto, fetchCaption, planQuestion, questionErrorText, translate, translateCached } from './photoAi';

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
  const [asking, setAsking] = useState(false);
  const [qaError, setQaError] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>('caption');
  const answerPanel = useRef<HTMLDivElement>(null);
  const alive = useRef(true);
  // The file shown now: the lightbox stays mounted from file to file, and an answer about the one before is not this one's.
  const shownFile = useRef(fileId);
  shownFile.current = fileId;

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
    setAsking(false);
    setShowEnglishCaption(false);
    setCaptionLoading(true);
    fetchCaption(fileId, controller.signal).then(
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
  }, [fileId]);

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
    const askedAbout = fileId;
    const current = () => alive.current && shownFile.current === askedAbout;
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
      const answer = await askPhoto(fileId, send);
      let translatedAnswer: string | undefined;
      if (lang !== 'en' && answer !== '' && plan.kind !== 'respondIn') {
        try {
          translatedAnswer = await translateCached(answer, lang);
        } catch (err) {
          console.warn('[TRANSLATE] Q&A answer translation failed:', messageOf(err));
        }
      }
      if (!current()) return;
      const entry: AnswerEntry = { question: q, answer, pending: false };
      if (translatedAnswer !== undefined) entry.translatedAnswer = translatedAnswer;
      if (translatedQuery !== undefined) entry.translatedQuery = translatedQuery;
      setAnswers((list) => [entry, ...list.slice(1)]);
      scrollTimer.current = setTimeout(() => answerPanel.current?.scrollTo({ top: 0, behavior: 'smooth' }), ANSWER_SCROLL_DELAY_MS);
    } catch (err) {
      if (!current()) return;
      setAnswers((list) => (list[0]?.pending ? list.slice(1) : list));
      setQaError(questionErrorText(err));
    } finally {
      if (current()) setAsking(false);
    }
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
