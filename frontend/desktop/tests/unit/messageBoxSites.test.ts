// The host's message box takes the keyboard: it is shown only as the answer to what the
// user just did. Every place that shows one is listed here with that answer; a new one
// fails until it is listed, or says its result in the view or the frame's notices instead.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(__dirname, '../../src');
const SHOWS_BOX = /\b(?:showHostMessage|nativeErrorMessage)\(/g;

/** File under src/ → how many boxes it shows, and what each answers. */
const ANSWERS: Record<string, { count: number; answers: string }> = {
  'components/TierPromotionCard.tsx': { count: 2, answers: 'the confirmation the user asked for could not be shown; the page they confirmed did not open' },
  'components/confirmModelDownload.ts': { count: 1, answers: 'the download confirmation the user asked for could not be shown' },
  'features/editors/editorStore.ts': { count: 3, answers: "the picker's listing, Choose Application and the maker's site, each just clicked" },
  'features/export/useExportRun.ts': { count: 1, answers: 'the export the user waits for in its open dialog (closing it cancels the export)' },
  'features/export/LibraryExportDialog.tsx': { count: 1, answers: 'the folder chooser the user asked for could not be shown' },
  'features/settings/externalLink.ts': { count: 2, answers: 'the confirmation could not be shown; the page the user confirmed did not open' },
  'features/map/askBeforeOnline.ts': { count: 1, answers: 'the confirmation the user asked for could not be shown' },
  'features/computerSync/usePairedComputers.ts': { count: 1, answers: 'the removal confirmation could not be shown' },
  'features/duplicates/FindDuplicatesReview.tsx': { count: 1, answers: 'the confirmation the user asked for could not be shown' },
  'features/duplicates/removal.tsx': { count: 1, answers: 'the removal confirmation could not be shown' },
  'features/indexing/useIndexingTab.ts': { count: 1, answers: 'the rebuild confirmation could not be shown' },
  'features/devices/PhoneRow.tsx': { count: 1, answers: 'the forget confirmation could not be shown' },
};

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

describe('the host message box', () => {
  it('is shown only where the table says what it answers', () => {
    const found: Record<string, number> = {};
    for (const path of sources(SRC)) {
      const file = relative(SRC, path);
      // Where the box is made, not shown.
      if (file === join('shell', 'nativeDialog.ts')) continue;
      const count = readFileSync(path, 'utf8').match(SHOWS_BOX)?.length ?? 0;
      if (count > 0) found[file] = count;
    }
    const listed = Object.fromEntries(Object.entries(ANSWERS).map(([file, { count }]) => [file, count]));
    expect(found).toEqual(listed);
  });
});
