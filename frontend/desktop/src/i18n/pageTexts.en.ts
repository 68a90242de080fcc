// Every namespace but `common` in English: a chunk of its own, so a start loads
// only the window's language (see loadPageTexts in ./index).
export const PAGE_TEXTS = import.meta.glob<Record<string, string>>(['./locales/en/*.json', '!./locales/en/common.json'], {
  eager: true,
  import: 'default',
});
