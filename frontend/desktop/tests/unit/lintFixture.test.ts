// @vitest-environment node
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { eslintProblems, fixtureProblems, lintCommandProblems } from '../lint-fixture/check.mjs';

// The lint fixture (tests/lint-fixture/check.mjs) run on a copy of the interface's lint set-up with
// one thing weakened at a time: each weakening must make it fail, naming what was lost. A weakening
// of the commands is read by the chain check alone, one of the ESLint config by the ESLint part
// alone, in this process: ESLint and its plugins load once for all of them.
const ROOT = process.cwd();
const REPO = path.resolve(ROOT, '../..');
const FILES = ['eslint.config.js', 'package.json', 'tsconfig.json', '.dependency-cruiser.cjs', 'tests/lint-fixture/check.mjs'];
const copies: string[] = [];
// Linting the breaks under a fresh config takes seconds, and many times that on a busy machine.
const ESLINT_TIME_LIMIT_MS = 180_000;

type Edit = [file: string, from: string | RegExp, to: string];

function copyWith(edits: Edit[]): string {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'lint-fixture-copy-'));
  copies.push(top);
  const root = path.join(top, 'frontend/desktop');
  for (const file of FILES) {
    fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    fs.copyFileSync(path.join(ROOT, file), path.join(root, file));
  }
  // The config's own rules, whichever there are.
  fs.cpSync(path.join(ROOT, 'scripts'), path.join(root, 'scripts'), { recursive: true });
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

const LINT_CODE = '"lint:code": "eslint --max-warnings 0 ."';
const LINT_CHECK = '[ $a$b$c$d = 0000 ]';
const LINT_LAYERS = '"lint:layers": "depcruise src --config .dependency-cruiser.cjs"';
const LINT_EXPORTS = '"lint:exports": "node scripts/check-unused-exports.mjs"';
const runs = (parts: [part: string, status: string][], check: string) => [...parts.map(([part, status]) => `npm run --silent lint:${part}; ${status}=$?;`), check].join(' ');
const LINT_PARTS = runs([['code', 'a'], ['layers', 'b'], ['fixture', 'c'], ['exports', 'd']], LINT_CHECK);
const CI_LINT = 'npm run --silent lint"';
const masked = (masks: string[], what: (mask: string) => string, edit: (mask: string) => Edit, says: string) =>
  masks.map((mask): [string, Edit[], string] => [what(mask), [edit(mask)], says]);

describe('the lint fixture', { timeout: ESLINT_TIME_LIMIT_MS }, () => {
  it('passes on the set-up as it is', async () => {
    expect(await fixtureProblems(copyWith([]))).toEqual([]);
  });

  it('run as a script, fails and says why when the set-up is weakened', async () => {
    const r = await runFixture(copyWith([['package.json', LINT_CODE, '"lint:code": "eslint --max-warnings 0 . || true"']]));
    expect(r.code).toBe(1);
    expect(r.output).toContain('lint:code may pass when its command fails');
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
    [
      'the destructive-mark rule turned to a warning',
      [['eslint.config.js', "'tovrin/destructive-mark': 'error'", "'tovrin/destructive-mark': 'warn'"]],
      'tovrin/destructive-mark reports it as a warning',
    ],
    ['the restricted syntax turned to a warning', [['eslint.config.js', "groups.flat().length > 0 ? ['error',", "groups.flat().length > 0 ? ['warn',"]], 'no-restricted-syntax reports it as a warning'],
    ['the hooks rules turned to warnings', [['eslint.config.js', /'react-hooks\/(rules-of-hooks|exhaustive-deps)': 'error'/g, "'react-hooks/$1': 'warn'"]], 'react-hooks/exhaustive-deps reports it as a warning'],
    ['the punctuation rule removed', [['eslint.config.js', /, PUNCT_SYNTAX\b(?=.*\) \} \},)/, '']], 'text joined with ASCII brackets'],
    [
      'a jsx-a11y rule no case breaks, switched off',
      [['eslint.config.js', "'jsx-a11y/label-has-associated-control': ['error', { depth: 3 }],", "'jsx-a11y/label-has-associated-control': ['error', { depth: 3 }],\n      'jsx-a11y/aria-props': 'off',"]],
      'jsx-a11y/aria-props is not an error for src/',
    ],
  ])('fails with %s', async (_what, edits, says) => {
    expect((await eslintProblems(copyWith(edits))).join('\n')).toContain(says);
  });
});

describe('the lint fixture holds the chain CI runs', () => {
  const ciMasked = 'tools/test-all.sh runs `npm run lint` in a way that does not fail its step';
  it.each<[string, Edit[], string]>([
    ['lint:code narrowed to the tests', [['package.json', LINT_CODE, '"lint:code": "eslint --max-warnings 0 tests"']], 'lint:code does not lint src/'],
    ['lint:code told to skip src/', [['package.json', LINT_CODE, '"lint:code": "eslint --max-warnings 0 --ignore-pattern src ."']], 'lint:code has an option'],
    ['lint:code passing warnings', [['package.json', LINT_CODE, '"lint:code": "eslint ."']], 'lint:code does not fail on a warning'],
    ['lint:layers replaced by echo', [['package.json', LINT_LAYERS, '"lint:layers": "echo depcruise src --config .dependency-cruiser.cjs"']], 'lint:layers is not'],
    ['lint:exports replaced by echo', [['package.json', LINT_EXPORTS, '"lint:exports": "echo"']], 'lint:exports is not'],
    ['lint:layers dropped from lint', [['package.json', LINT_PARTS, runs([['code', 'a'], ['fixture', 'c'], ['exports', 'd']], '[ $a$c$d = 000 ]')]], 'npm run lint does not run lint:layers'],
    ['lint:exports dropped from lint', [['package.json', LINT_PARTS, runs([['code', 'a'], ['layers', 'b'], ['fixture', 'c']], '[ $a$b$c = 000 ]')]], 'npm run lint does not run lint:exports'],
    ...masked(
      ['|| true', '|| exit 0', '; exit 0', '|| :'],
      (mask) => `lint:code masked with ${mask}`,
      (mask) => ['package.json', LINT_CODE, `"lint:code": "eslint --max-warnings 0 . ${mask}"`],
      'lint:code may pass when its command fails',
    ),
    ['lint:fixture masked', [['package.json', '"lint:fixture": "node tests/lint-fixture/check.mjs"', '"lint:fixture": "node tests/lint-fixture/check.mjs || true"']], 'lint:fixture may pass when its command fails'],
    ['lint:fixture dropped from lint', [['package.json', / npm run --silent lint:fixture; c=\$\?;/, '']], 'npm run lint does not run lint:fixture'],
    ['the status of lint:code not checked', [['package.json', LINT_CHECK, '[ $b$c$d = 000 ]']], 'npm run lint does not fail when lint:code fails'],
    [
      'the status of lint:code overwritten by the next part',
      [['package.json', `lint:fixture; c=$?; npm run --silent lint:exports; d=$?; ${LINT_CHECK}`, 'lint:fixture; a=$?; npm run --silent lint:exports; d=$?; [ $a$b$d = 000 ]']],
      'npm run lint does not fail when lint:code fails',
    ],
    ...masked(['|| true', '; exit 0'], (mask) => `lint ending in ${mask}`, (mask) => ['package.json', LINT_CHECK, `${LINT_CHECK} ${mask}`], 'npm run lint is not its parts'),
    ['lint leaving before its check', [['package.json', `d=$?; ${LINT_CHECK}`, `d=$?; exit 0; ${LINT_CHECK}`]], 'npm run lint is not its parts'],
    ['CI no longer runs the lint', [['tools/test-all.sh', CI_LINT, 'true"']], 'tools/test-all.sh does not run `npm run lint`'],
    ['the CI lint step commented out', [['tools/test-all.sh', /^step "interface lint"/m, '# step "interface lint"']], 'tools/test-all.sh does not run `npm run lint`'],
    ...masked(['|| true', '; true', '|| :', '|| exit 0'], (mask) => `the CI lint masked with ${mask}`, (mask) => ['tools/test-all.sh', CI_LINT, `npm run --silent lint ${mask}"`], ciMasked),
    ['the CI lint step ending in || true', [['tools/test-all.sh', CI_LINT, `${CI_LINT} || true`]], ciMasked],
    ['a step that ignores its command', [['tools/test-all.sh', 'if ! "$@"; then failed+=("$name"); fi', '"$@" || true']], '`step` does not count a command that fails'],
    ['a failed step that does not fail the run', [['tools/test-all.sh', /^ {2}exit 1\nfi$/m, '  exit 0\nfi']], 'does not end in failure when a step failed'],
  ])('fails with %s', (_what, edits, says) => {
    expect(lintCommandProblems(copyWith(edits)).join('\n')).toContain(says);
  });

  it('passes on the commands as they are', () => {
    expect(lintCommandProblems(copyWith([]))).toEqual([]);
  });
});
