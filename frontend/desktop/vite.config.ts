import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { pageTextsPreload } from './scripts/page-texts-preload';

export default defineConfig({
  plugins: [react(), pageTextsPreload()],
  // Build switches of the macOS native previews; unset in the shipped build.
  define: {
    __TOVRIN_HEIC_NATIVE_PREVIEW_MACOS__: JSON.stringify(process.env.TOVRIN_HEIC_NATIVE_PREVIEW_MACOS ?? ''),
    __TOVRIN_MEDIA_NATIVE_AV_PREVIEW_MACOS__: JSON.stringify(process.env.TOVRIN_MEDIA_NATIVE_AV_PREVIEW_MACOS ?? ''),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The shell embeds whatever lands here; keep it lean and deterministic.
    sourcemap: false,
    // Fonts and images stay files: the page's policy admits no data: fonts.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4000,
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.{ts,tsx}', 'src/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/unit/setup.ts'],
    // A run that finds no test file, or a file without a test, fails.
    passWithNoTests: false,
    // The heaviest page tests (hundreds of tiles under fake timers) take several seconds
    // on a busy machine; a hang still fails, only later than vitest's default 5 s.
    testTimeout: 20_000,
  },
});
