// Every namespace but `common` in Traditional Chinese: a chunk of its own, so a start loads
// only the window's language (see loadPageTexts in ./index).
export const PAGE_TEXTS = import.meta.glob<Record<string, string>>(['./locales/zh-TW/*.json', '!./locales/zh-TW/common.json'], {
  eager: true,
  import: 'default',
});
