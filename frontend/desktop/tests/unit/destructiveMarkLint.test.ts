// @vitest-environment node
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { probeLinter } from './probeLint';

// The lint holds the mark the focus rules read on every control of src/ labelled as destructive.
const lint = probeLinter();

async function flagged(jsx: string, above = ''): Promise<boolean> {
  const source = `import { useTranslation } from 'react-i18next';\nexport function Probe({ go, busy }: { go: () => void; busy: boolean }) {\n  const { t } = useTranslation('devices');\n  ${above}\n  return (${jsx});\n}\n`;
  return (await lint(source)).some((m) => m.ruleId === 'tovrin/destructive-mark');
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
    ['its text moves the files', `<button type="button" onClick={go}>{t('settings:debug.migration.execute')}</button>`, true],
    ['its name dismisses a suggested group, which deletes it', `<button type="button" aria-label={t('people:suggestion.dismissTooltip')} onClick={go}>x</button>`, true],
    ['a dismiss said to touch no data', `<button type="button" data-destructive={false} aria-label={t('discovery.dismiss')} onClick={go}>x</button>`, false],
    ['a label in a variable that destroys nothing', `<button type="button" onClick={go}>{label}</button>`, false, `const label = t('desktopSync.localChanges.removeCancel');`],
    ['marked', `<button type="button" data-destructive onClick={go}>{t('desktopSync.localChanges.removeConfirmButton')}</button>`, false],
    ['said to touch no data', `<button type="button" data-destructive={false} onClick={go}>{t('library:search.clear')}</button>`, false],
    ['a label that destroys nothing', `<button type="button" onClick={go}>{t('desktopSync.localChanges.removeCancel')}</button>`, false],
    ['a key of another namespace, written without it: not a text this component shows', `<button type="button" onClick={go}>{t('profile.confirmDelete')}</button>`, false],
    ['a destructive text outside any control', `<p>{t('desktopSync.localChanges.removeConfirmButton')}</p>`, false],
  ])('%s', async (_what, jsx, expected, above?: string) => {
    expect(await flagged(jsx, above)).toBe(expected);
  });
});

// A key is read in the namespace the component's text call uses, in a catalogue of the test's own
// where `title` is "Trash" in one namespace and "Places" in another.
describe('a key that two namespaces hold with different texts', () => {
  const locales = fs.mkdtempSync(path.join(os.tmpdir(), 'destructive-locales-'));
  fs.writeFileSync(path.join(locales, 'map.json'), JSON.stringify({ title: 'Places', reset: 'Reset view' }));
  fs.writeFileSync(path.join(locales, 'trash.json'), JSON.stringify({ title: 'Trash' }));
  fs.writeFileSync(path.join(locales, 'common.json'), JSON.stringify({ title: 'Empty trash' }));
  afterAll(() => fs.rmSync(locales, { recursive: true, force: true }));
  const lintWithLocales = probeLinter({ overrideConfig: { files: ['src/**/*.tsx'], rules: { 'tovrin/destructive-mark': ['error', { locales }] } } });

  const reports = async (above: string, call: string) => {
    const source = `import { useTranslation } from 'react-i18next';\nimport i18n from 'i18next';\nexport function Probe({ go, tp }: { go: () => void; tp: (k: string) => string }) {\n  ${above}\n  return <button type="button" onClick={go}>{${call}}</button>;\n}\n`;
    return (await lintWithLocales(source)).filter((m) => m.ruleId === 'tovrin/destructive-mark').map((m) => m.message);
  };

  it.each([
    ['the component reads the namespace that says Places', `const { t } = useTranslation('map');`, `t('title')`, null],
    ['the component reads the namespace that says Trash', `const { t } = useTranslation('trash');`, `t('title')`, 'title in namespace trash'],
    ['the key names the namespace that says Trash', `const { t } = useTranslation('map');`, `t('trash:title')`, 'title in namespace trash'],
    ['the ns option names it', `const { t } = useTranslation('map');`, `t('title', { ns: 'trash' })`, 'title in namespace trash'],
    ['the first of a list of namespaces that holds the key', `const { t } = useTranslation(['map', 'trash']);`, `t('title')`, null],
    ['a useTranslation that names none: the default namespace', `const { t } = useTranslation();`, `t('title')`, 'title in namespace common'],
    ['i18n.t: the default namespace', ``, `i18n.t('title')`, 'title in namespace common'],
    ['a key of another namespace that the component does not read', `const { t } = useTranslation('trash');`, `t('reset')`, null],
    ['a text function whose origin cannot be seen: every namespace', ``, `tp('title')`, 'title in namespace'],
  ])('%s', async (_what, above, call, says) => {
    const found = await reports(above, call);
    if (says === null) expect(found).toEqual([]);
    else expect(found).toEqual([expect.stringContaining(says)]);
  });
});
