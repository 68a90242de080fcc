// The pages the app's router opens, read from its source, so that a walk over
// every page takes in a new one without a second list to keep.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SRC = join(dirname(fileURLToPath(import.meta.url)), '../../../src');

/** The entries of `const NAME … = { … }` or `[ … ]` in a source file, as written. */
function literalEntries(file, name, open, close) {
  const text = readFileSync(join(SRC, file), 'utf8');
  const start = text.search(new RegExp(`export const ${name}\\b[^=]*=\\s*\\${open}`));
  if (start < 0) throw new Error(`${name} not found in src/${file}`);
  const body = text.slice(text.indexOf(open, text.indexOf('=', start)) + 1);
  const end = body.indexOf(close);
  if (end < 0) throw new Error(`${name} in src/${file} is not closed`);
  return body
    .slice(0, end)
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);
}

const unquote = (s) => s.replace(/^(['"])(.*)\1$/, '$2');

/** One path per page of ROUTE_PAGES (src/routes.tsx): the first named path of each page. */
export function routePaths() {
  const byPage = new Map();
  for (const entry of literalEntries('routes.tsx', 'ROUTE_PAGES', '{', '}')) {
    const m = /^('[^']*'|"[^"]*"|[\w-]+)\s*:\s*(\w+)$/.exec(entry);
    if (!m) throw new Error(`ROUTE_PAGES entry not understood: ${entry}`);
    const [path, page] = [unquote(m[1]), m[2]];
    if (!byPage.has(page) || byPage.get(page) === '') byPage.set(page, path);
  }
  return [...byPage.values()].map((path) => `/${path}`);
}

/** The tabs of the settings page (SETTINGS_TABS in src/features/settings/tabs.ts). */
export function settingsTabs() {
  return literalEntries('features/settings/tabs.ts', 'SETTINGS_TABS', '[', ']').map(unquote);
}
