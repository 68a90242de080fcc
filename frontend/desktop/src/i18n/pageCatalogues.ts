// Every namespace but `common`, in all three languages: a chunk of its own that the
// start fetches beside the startup gate (see loadPageCatalogues in ./index).
export const PAGE_CATALOGUES = import.meta.glob<Record<string, string>>(['./locales/*/*.json', '!./locales/*/common.json'], {
  eager: true,
  import: 'default',
});
