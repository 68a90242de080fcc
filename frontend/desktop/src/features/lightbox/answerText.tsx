// Light formatting of model answers: bullets, numbered rows and inline
// bold, italic and code. Nothing is ever rendered as HTML.
import { Fragment, type ReactNode } from 'react';

export type InlinePart = { kind: 'text' | 'bold' | 'italic' | 'code'; text: string };

export type AnswerLine =
  | { kind: 'bullet'; text: string }
  | { kind: 'numbered'; number: string; text: string }
  | { kind: 'text'; text: string; last: boolean }
  | { kind: 'gap' };

const INLINE: { kind: InlinePart['kind']; re: RegExp }[] = [
  { kind: 'bold', re: /^\*\*(.+?)\*\*/ },
  { kind: 'italic', re: /^\*(.+?)\*/ },
  { kind: 'code', re: /^`(.+?)`/ },
];

export function inlineParts(line: string): InlinePart[] {
  const parts: InlinePart[] = [];
  let plain = '';
  let i = 0;
  while (i < line.length) {
    const rest = line.slice(i);
    const hit = INLINE.map(({ kind, re }) => ({ kind, m: re.exec(rest) })).find((x) => x.m !== null);
    if (hit && hit.m) {
      if (plain) parts.push({ kind: 'text', text: plain });
      plain = '';
      parts.push({ kind: hit.kind, text: hit.m[1]! });
      i += hit.m[0].length;
    } else {
      plain += line[i];
      i++;
    }
  }
  if (plain) parts.push({ kind: 'text', text: plain });
  return parts;
}

export function answerLines(answer: string): AnswerLine[] {
  const lines = answer.split('\n').map((l) => l.trim());
  return lines.map((line, index): AnswerLine => {
    const bullet = /^[-*]\s+(.*)$/.exec(line);
    if (bullet) return { kind: 'bullet', text: bullet[1]! };
    const numbered = /^(\d+)[.)]\s+(.*)$/.exec(line);
    if (numbered) return { kind: 'numbered', number: numbered[1]!, text: numbered[2]! };
    if (line === '') return { kind: 'gap' };
    return { kind: 'text', text: line, last: index === lines.length - 1 };
  });
}

function Inline({ text }: { text: string }) {
  return (
    <>
      {inlineParts(text).map((p, i) => {
        if (p.kind === 'bold') return <strong key={i}>{p.text}</strong>;
        if (p.kind === 'italic') return <em key={i}>{p.text}</em>;
        if (p.kind === 'code') return <code key={i} className="rounded bg-white/10 px-1 font-mono text-[0.9em]">{p.text}</code>;
        return <Fragment key={i}>{p.text}</Fragment>;
      })}
    </>
  );
}

export function AnswerText({ text }: { text: string }): ReactNode {
  return (
    <div className="text-sm leading-relaxed" data-testid="qa-answer-text">
      {answerLines(text).map((line, i) => {
        switch (line.kind) {
          case 'bullet':
            return (
              <div key={i} className="flex gap-2 pl-1">
                <span aria-hidden="true">•</span>
                <span>
                  <Inline text={line.text} />
                </span>
              </div>
            );
          case 'numbered':
            return (
              <div key={i} className="flex gap-2 pl-1">
                <span>{line.number}.</span>
                <span>
                  <Inline text={line.text} />
                </span>
              </div>
            );
          case 'gap':
            return <div key={i} className="h-2" />;
          default:
            return (
              <Fragment key={i}>
                <Inline text={line.text} />
                {line.last ? '' : ' '}
              </Fragment>
            );
        }
      })}
    </div>
  );
}
