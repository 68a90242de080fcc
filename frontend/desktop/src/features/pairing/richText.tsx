import { Fragment, type ReactNode } from 'react';

/**
 * Renders a catalogue text whose only markup is <strong>…</strong>, with
 * {{name}} placeholders filled in as plain text. Values never become markup,
 * so a phone's name cannot change the dialog's structure.
 */
export function richText(template: string, values: Record<string, string | number>): ReactNode[] {
  const fill = (segment: string, keyBase: string): ReactNode[] =>
    segment.split(/({{\w+}})/g).map((part, i) => {
      const m = /^{{(\w+)}}$/.exec(part);
      // A filled value is isolated: a right-to-left name cannot reorder the sentence around it.
      if (m && m[1]! in values) return <bdi key={`${keyBase}-${i}`}>{String(values[m[1]!])}</bdi>;
      return <Fragment key={`${keyBase}-${i}`}>{part}</Fragment>;
    });
  const out: ReactNode[] = [];
  template.split(/(<strong>[\s\S]*?<\/strong>)/g).forEach((piece, i) => {
    const strong = /^<strong>([\s\S]*)<\/strong>$/.exec(piece);
    if (strong) out.push(<strong key={`s${i}`}>{fill(strong[1]!, `s${i}`)}</strong>);
    else if (piece) out.push(...fill(piece, `p${i}`));
  });
  return out;
}

/** The raw template of `key`: placeholders are left for `richText` to fill. */
export function placeholdersKept(names: readonly string[]): Record<string, string> {
  return Object.fromEntries(names.map((n) => [n, `{{${n}}}`]));
}
