import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));

// The views a harness page may stand in for (see tests/unit/standIns.tsx): module and the views it exports.
const SWITCHABLE = {
  'features/lightbox/Lightbox.tsx': ['Lightbox'],
  'features/export/ExportDialogMount.tsx': ['ExportDialogMount', 'ProfileExportDialogMount', 'MapExportDialogMount'],
  'features/export/SelectionToolbar.tsx': ['SelectionToolbar'],
  'features/people/AddPersonDialog.tsx': ['AddPersonDialog'],
  'features/models/ModelsTab.tsx': ['ModelsTab'],
  'features/indexing/IndexingTab.tsx': ['IndexingTab'],
  'features/developer/DeveloperToolsTab.tsx': ['DeveloperToolsTab'],
};

/** Every import of a switchable module gets the module with its views made switchable. */
function standIns() {
  const PREFIX = '\0standin:';
  const views = new Map(Object.entries(SWITCHABLE).map(([rel, names]) => [here(`../../src/${rel}`), names]));
  const switchable = here('../unit/standIns.tsx');
  return {
    name: 'harness-stand-ins',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      // The generated module itself imports the real one.
      if (!importer || importer.startsWith(PREFIX)) return null;
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
      return resolved && views.has(resolved.id) ? PREFIX + resolved.id : null;
    },
    load(id) {
      if (!id.startsWith(PREFIX)) return null;
      const file = id.slice(PREFIX.length);
      const names = views.get(file);
      return [
        `import * as real from ${JSON.stringify(file)};`,
        `import { switchable } from ${JSON.stringify(switchable)};`,
        `export * from ${JSON.stringify(file)};`,
        `const views = switchable(real, ${JSON.stringify(names)});`,
        ...names.map((n) => `export const ${n} = views.${n};`),
      ].join('\n');
    },
  };
}

// Builds the test harness entry; never part of the shipped interface.
export default defineConfig({
  root: here('./harness'),
  base: '/',
  plugins: [standIns(), react()],
  css: { postcss: here('../../postcss.config.js') },
  logLevel: 'warn',
  build: {
    outDir: here('../../test-results/harness-dist'),
    emptyOutDir: true,
    sourcemap: true,
    assetsInlineLimit: 0,
  },
});
