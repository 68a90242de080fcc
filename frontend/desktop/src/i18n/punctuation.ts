// Text joined around values is punctuated the window language's way: a Chinese window
// takes full-width brackets, commas and colons. Catalogue texts carry their own; these
// are for pieces put together in code.
import i18n from './index';

/** "text (detail)", "text（detail）". */
export function withDetail(text: string, detail: string | number): string {
  return i18n.t('common:punct.withDetail', { text, detail });
}

/** "a, b, c", "a，b，c". */
export function joinList(...parts: readonly (string | number)[]): string {
  return parts.map(String).join(i18n.t('common:punct.listSeparator'));
}

/** "label: detail", "label：detail". */
export function labelled(label: string, detail: string): string {
  return i18n.t('common:punct.labelled', { label, detail });
}

/** "text — aside", "text——aside". */
export function aside(text: string, note: string): string {
  return i18n.t('common:punct.aside', { text, note });
}
