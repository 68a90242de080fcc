// @vitest-environment node
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

// The lint holds the mark the focus rules read on every control of src/ labelled as destructive.
const eslint = new ESLint({ cwd: process.cwd() });

async function flagged(jsx: string, above = ''): Promise<boolean> {
  const source = `import { useTranslation } from 'react-i18next';\nexport function Probe({ go, busy }: { go: () => void; busy: boolean }) {\n  const { t } = useTranslation('devices');\n  ${above}\n  return (${jsx});\n}\n`;
  const [result] = await eslint.lintText(source, { filePath: 'src/features/probe/Probe.tsx' });
  return result!.messages.some((m) => m.ruleId === 'tovrin/destructive-mark');
}

describe('a control labelled as destructive', () => {
  it.each([
    ['its text deletes', `<button type="button" onClick={go}>{t('desktopSync.localChanges.removeConfirmButton')}</button>`, true],
    ['one branch of its text removes', `<button type="button" onClick={go}>{busy ? t('desktopSync.localChanges.removing') : t('desktopSync.localChanges.remove')}</button>`, true],
    ['its name forgets, by a key with its namespace', `<button type="button" aria-label={t('devices:phones.forgetDevice')} onClick={go}>x</button>`, true],
    ['a menu item that clears', `<div role="menuitem" tabIndex={0} onClick={go} onKeyDown={go}>{t('chat:action.clearTitle')}</div>`, true],
    ['its key chosen inside the text call', `<button type="button" onClick={go}>{t(busy ? 'desktopSync.localChanges.removing' : 'desktopSync.localChanges.removeConfirmButton')}</button>`, true],
    [
      'its label kept in a variable',
      `<button type="button" onClick={go}>{label}</button>`,
      true,
      `const label = busy ? t('desktopSync.localChanges.removing') : t('desktopSync.localChanges.removeConfirmButton');`,
    ],
    ['its text cleans up files', `<button type="button" onClick={go}>{t('settings:debug.cleanup.button')}</button>`, true],
    ['its text confirms a deletion', `<button type="button" onClick={go}>{t('people:profile.confirmDelete')}</button>`, true],
    ['its text says yes to a merge', `<button type="button" onClick={go}>{t('merge.yes')}</button>`, true],
    ['a label in a variable that destroys nothing', `<button type="button" onClick={go}>{label}</button>`, false, `const label = t('desktopSync.localChanges.removeCancel');`],
    ['marked', `<button type="button" data-destructive onClick={go}>{t('desktopSync.localChanges.removeConfirmButton')}</button>`, false],
    ['said to touch no data', `<button type="button" data-destructive={false} onClick={go}>{t('library:search.clear')}</button>`, false],
    ['a label that destroys nothing', `<button type="button" onClick={go}>{t('desktopSync.localChanges.removeCancel')}</button>`, false],
    ['a destructive text outside any control', `<p>{t('desktopSync.localChanges.removeConfirmButton')}</p>`, false],
  ])('%s', async (_what, jsx, expected, above?: string) => {
    expect(await flagged(jsx, above)).toBe(expected);
  });
});
