// @vitest-environment node
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

// The lint fixture (tests/lint-fixture/check.mjs) run on a copy of the interface's lint set-up with
// one thing weakened at a time: each weakening must make it fail, naming what was lost.
const ROOT = process.cwd();
const REPO = path.resolve(ROOT, '../..');
const FILES = ['eslint.config.js', 'package.json', 'tsconfig.json', '.dependency-cruiser.cjs', 'tests/lint-fixture/check.mjs', 'scripts/eslint-destructive-mark.mjs', 'scripts/eslint-hover-reveal.mjs'];
const copies: string[] = [];

type Edit = [file: string, from: string | RegExp, to: string];

function copyWith(edits: Edit[]): string {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'lint-fixture-copy-'));
  copies.push(top);
  const root = path.join(top, 'frontend/desktop');
  for (const file of FILES) {
    fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    fs.copyFileSync(path.join(ROOT, file), path.join(root, file));
  }
  fs.mkdirSync(path.join(top, 'tools'));
  fs.copyFileSync(path.join(REPO, 'tools/test-all.sh'), path.join(top, 'tools/test-all.sh'));
  fs.symlinkSync(path.join(ROOT, 'node_modules'), path.join(root, 'node_modules'));
  // The destructive-mark rule reads the English catalogue.
  fs.mkdirSync(path.join(root, 'src/i18n'), { recursive: true });
  fs.symlinkSync(path.join(ROOT, 'src/i18n/locales'), path.join(root, 'src/i18n/locales'));
  for (const [file, from, to] of edits) {
    const where = file === 'tools/test-all.sh' ? path.join(top, file) : path.join(root, file);
    const text = fs.readFileSync(where, 'utf8');
    const changed = text.replace(from, to);
    // A weakening that no longer matches the set-up would pass for the wrong reason.
    expect(changed, `${file} no longer holds ${String(from)}`).not.toBe(text);
    fs.writeFileSync(where, changed);
  }
  return root;
}

function runFixture(root: string): Promise<{ code: number | null; output: string }> {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['tests/lint-fixture/check.mjs'], { cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d: Buffer) => (output += d.toString()));
    child.stderr.on('data', (d: Buffer) => (output += d.toString()));
    child.on('close', (code) => resolve({ code, output }));
  });
}

afterAll(() => {
  for (const top of copies) fs.rmSync(top, { recursive: true, force: true });
});

describe('the lint fixture', () => {
  it('passes on the set-up as it is', async () => {
    const r = await runFixture(copyWith([]));
    expect(r.output).toBe('');
    expect(r.code).toBe(0);
  });

  it.each<[string, Edit[], string]>([
    ['the focus-mark rule removed', [['eslint.config.js', /\bFOCUS_SYNTAX, (?=.*\) \} \},)/, '']], 'a class list that drops the outline'],
    ['the accessible-name rule removed', [['eslint.config.js', /\bTEXT_SYNTAX, (?=.*\) \} \},)/, '']], 'a literal accessible name'],
    [
      'the ok rule back to calls only',
      [['eslint.config.js', `'Property[key.name="ok"] > Identifier.value[name=/^on[A-Z]/]:not([name="onClose"])',`, '']],
      "a parent's callback passed as the ok handler",
    ],
    ['the destructive-mark rule switched off', [['eslint.config.js', "'tovrin/destructive-mark': 'error'", "'tovrin/destructive-mark': 'off'"]], 'a control labelled as destructive without its mark'],
    ['the hover-reveal rule switched off', [['eslint.config.js', "'tovrin/hover-reveal': 'error'", "'tovrin/hover-reveal': 'off'"]], 'a control shown only on hover, out of the Tab order'],
    ['the punctuation rule removed', [['eslint.config.js', /, PUNCT_SYNTAX\b(?=.*\) \} \},)/, '']], 'text joined with ASCII brackets'],
    [
      'a jsx-a11y rule no case breaks, switched off',
      [['eslint.config.js', "'jsx-a11y/label-has-associated-control': ['error', { depth: 3 }],", "'jsx-a11y/label-has-associated-control': ['error', { depth: 3 }],\n      'jsx-a11y/aria-props': 'off',"]],
      'jsx-a11y/aria-props is not an error for src/',
    ],
    ['lint:code narrowed to the tests', [['package.json', '"lint:code": "eslint --max-warnings 0 ."', '"lint:code": "eslint --max-warnings 0 tests"']], 'lint:code does not lint src/'],
    [
      'lint:code told to skip src/',
      [['package.json', '"lint:code": "eslint --max-warnings 0 ."', '"lint:code": "eslint --max-warnings 0 --ignore-pattern src ."']],
      'lint:code has an option',
    ],
    ['lint:fixture dropped from lint', [['package.json', / npm run --silent lint:fixture; c=\$\?;/, '']], 'npm run lint does not run lint:fixture'],
    ['the status of lint:code not checked', [['package.json', '[ $a$b$c$d = 0000 ]', '[ $b$c$d = 000 ]']], 'npm run lint does not fail when lint:code fails'],
    ['CI no longer runs the lint', [['tools/test-all.sh', /npm run --silent lint"/, 'true"']], 'tools/test-all.sh does not run `npm run lint`'],
  ])('fails with %s', async (_what, edits, says) => {
    const r = await runFixture(copyWith(edits));
    expect(r.code).toBe(1);
    expect(r.output).toContain(says);
  });
});
