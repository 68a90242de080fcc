import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));

// Builds the test harness entry; never part of the shipped interface.
export default defineConfig({
  root: here('./harness'),
  base: '/',
  plugins: [react()],
  css: { postcss: here('../../postcss.config.js') },
  logLevel: 'warn',
  build: {
    outDir: here('../../test-results/harness-dist'),
    emptyOutDir: true,
    sourcemap: true,
    assetsInlineLimit: 0,
  },
});
