// Build step: index.html asks for the pages' texts of the window's language beside the
// main script, so they are in by the time the main script wants them rather than
// fetched only after it has run.
import type { Plugin } from 'vite';
import { SUPPORTED_LANGUAGES } from '../src/i18n/language';

const TEXTS_MODULE = /\/src\/i18n\/pageTexts\.([\w-]+)\.ts$/;

/**
 * A classic script for the page's head. It picks the start language as the catalogue's
 * detection does (the stored choice, the shell's language, the session's, the browser's;
 * a stored "system" skips the shell's)
 * and preloads that language's chunk. A wrong pick costs bytes only: the main script
 * imports what it needs either way.
 */
export function pageTextsPreloadScript(files: Record<string, string>): string {
  return `(function () {
  try {
    var files = ${JSON.stringify(files)};
    var known = function (l) { return typeof l === 'string' && Object.prototype.hasOwnProperty.call(files, l) ? l : null; };
    var stored = null;
    try { stored = localStorage.getItem('tovrin_language'); } catch (e) {}
    var shell = window.__TOVRIN__ || {};
    var nav = String(navigator.language || (navigator.languages && navigator.languages[0]) || '').toLowerCase();
    var browser = /^zh-(tw|hk|hant)/.test(nav) ? 'zh-TW' : /^zh/.test(nav) ? 'zh-CN' : 'en';
    var link = document.createElement('link');
    link.rel = 'modulepreload';
    link.crossOrigin = '';
    var session = known(shell.systemLanguage) || browser;
    link.href = files[stored === 'system' ? session : known(stored) || known(shell.language) || session];
    document.head.appendChild(link);
  } catch (e) {}
})();`;
}

export function pageTextsPreload(): Plugin {
  return {
    name: 'tovrin-page-texts-preload',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const files: Record<string, string> = {};
        for (const chunk of Object.values(ctx.bundle ?? {})) {
          const lng = chunk.type === 'chunk' ? TEXTS_MODULE.exec(chunk.facadeModuleId ?? '')?.[1] : undefined;
          if (lng) files[lng] = `/${chunk.fileName}`;
        }
        // A build without them would start slower and no test of the sizes would say why.
        const missing = SUPPORTED_LANGUAGES.filter((l) => !files[l]);
        if (missing.length > 0) throw new Error(`no pages' texts chunk for ${missing.join(', ')}`);
        const at = html.indexOf('<script type="module"');
        if (at < 0) throw new Error('index.html has no module script to put the texts beside');
        return `${html.slice(0, at)}<script>${pageTextsPreloadScript(files)}</script>\n    ${html.slice(at)}`;
      },
    },
  };
}
