// Holds the lint to what docs/architecture.md says it rejects: each break below
// is linted as a module of src/ and must be reported by its own rule alone, as an
// error, and the command CI runs must run every part of the lint (ESLint over src/,
// the layer check, this check, the unused exports) and fail when any fails, so a
// config that ignores src/ or turns a rule off or to a warning, or a script that
// skips a part, swaps its command or masks its status, fails `npm run lint`. Run as a script it checks this interface;
// tests/unit/lintFixture.test.ts calls its parts on weakened copies.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import jsxA11y from 'eslint-plugin-jsx-a11y';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SYNTAX = 'no-restricted-syntax';
const UNUSED_DISABLE = 'unused eslint-disable';

// [what, where in src/ it is linted as, the rule that must report it, for no-restricted-syntax the words of
// its message, its code]. Each break reports that one problem and no other: a case that also broke a second
// rule would still pass with its own rule removed.
const ESLINT_BREAKS = [
  ['a request outside src/api', 'src/features/demo/load.ts', 'no-restricted-globals', null, `export const load = () => fetch('/api/x');`],
  ['a request through window', 'src/stores/demo.ts', SYNTAX, 'Requests go through', `export const load = () => window.fetch('/api/x');`],
  ['the raw client imported', 'src/features/demo/load.ts', 'no-restricted-imports', null, `import { apiFetch } from '../../api/client';\nexport const load = apiFetch;`],
  ['an AbortController of its own', 'src/features/demo/load.ts', SYNTAX, 'no AbortController of your own', `export const stop = new AbortController();`],
  ['a setInterval', 'src/components/demo.ts', SYNTAX, 'A repeated read goes through usePolling', `export const every = setInterval(() => {}, 1000);`],
  [
    'a page spec focusing a control directly',
    'tests/pages/specs/demo.spec.mjs',
    SYNTAX,
    'Focus a control with focusOn',
    `export async function walk(page) {\n  await page.getByRole('button').focus();\n}`,
  ],
  [
    'a ref bumped as a counter',
    'src/features/demo/useDemo.ts',
    SYNTAX,
    'A counter in a ref',
    `import { useRef } from 'react';\nexport function useDemo() {\n  const n = useRef(0);\n  return () => ++n.current;\n}`,
  ],
  ['a sleep made of a Promise', 'src/features/demo/wait.ts', SYNTAX, 'Wait between rounds with pause', `export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));`],
  [
    'a flag in an effect that drops a late answer',
    'src/features/demo/useDemo.ts',
    SYNTAX,
    'not by a flag of its own',
    `import { useEffect } from 'react';\nexport function useDemo(read: () => Promise<number>, show: (n: number) => void) {\n  useEffect(() => {\n    let alive = true;\n    void read().then((n) => alive && show(n));\n    return () => {\n      alive = false;\n    };\n  }, [read, show]);\n}`,
  ],
  [
    'a ref of the last busy state in place of useRunEnded',
    'src/features/demo/useDemo.ts',
    SYNTAX,
    'Read again when shared work ends with useRunEnded',
    `import { useEffect, useRef } from 'react';\nexport function useDemo(busy: boolean, read: () => void) {\n  const was = useRef(busy);\n  useEffect(() => {\n    if (was.current && !busy) read();\n    was.current = busy;\n  }, [busy, read]);\n}`,
  ],
  [
    'a read again on a reconnect outside useServerRead',
    'src/features/demo/useDemo.ts',
    SYNTAX,
    'read through useServerRead',
    `import { useServerEventHandler } from '../../api/events';\nexport function useDemo(read: () => void) {\n  useServerEventHandler('ws:reconnected', read);\n}`,
  ],
  [
    "a parent's callback called in an ok handler",
    'src/features/demo/useDemo.ts',
    SYNTAX,
    "A parent's callback in `ok`",
    `export function save(run: (o: { ok: () => void }) => void, onSaved: () => void) {\n  run({ ok: () => onSaved() });\n}`,
  ],
  [
    "a parent's callback passed as the ok handler",
    'src/features/demo/useDemo.ts',
    SYNTAX,
    "A parent's callback in `ok`",
    `export function save(run: (o: { ok: () => void }) => void, onSaved: () => void) {\n  run({ ok: onSaved });\n}`,
  ],
  [
    "a parent's callback from the props passed as the ok handler",
    'src/features/demo/useDemo.ts',
    SYNTAX,
    "A parent's callback in `ok`",
    `export function save(run: (o: { ok: () => void }) => void, props: { onSaved: () => void }) {\n  run({ ok: props.onSaved });\n}`,
  ],
  [
    'a class list that drops the outline without a focus mark',
    'src/features/demo/Field.tsx',
    SYNTAX,
    'outline-none hides where the focus is',
    `export const Field = ({ name }: { name: string }) => <input aria-label={name} className="border outline-none" />;`,
  ],
  ['a literal accessible name', 'src/features/demo/Close.tsx', SYNTAX, 'An accessible name or hint comes from the catalogue', `export const Close = ({ go }: { go: () => void }) => <button aria-label="Close" onClick={go}>x</button>;`],
  [
    'a bare reason shown as the failure line',
    'src/features/demo/useDemo.ts',
    SYNTAX,
    'Show failureLine(what, error)',
    `import { errorText } from '../../api/errorText';\nexport const show = (setError: (s: string) => void, e: unknown) => setError(errorText(e));`,
  ],
  [
    "a useAction whose describe gives the bare reason",
    'src/features/demo/useDemo.ts',
    SYNTAX,
    "useAction's describe names what failed",
    `import { useAction } from '../../api/useRequest';\nexport const useDemo = () => useAction('[demo] save failed:', (reason) => reason);`,
  ],
  ['text joined with ASCII brackets', 'src/features/demo/label.ts', SYNTAX, 'i18n/punctuation.ts', 'export const label = (name: string, count: number) => `${name} (${count})`;'],
  ['a list joined with an ASCII comma', 'src/features/demo/label.ts', SYNTAX, 'i18n/punctuation.ts', `export const label = (names: string[]) => names.join(', ');`],
  [
    'a hook called conditionally',
    'src/features/demo/useDemo.ts',
    'react-hooks/rules-of-hooks',
    null,
    `import { useState } from 'react';\nexport function useDemo(on: boolean) {\n  if (on) useState(0);\n}`,
  ],
  [
    'an effect missing a dependency',
    'src/features/demo/useDemo.ts',
    'react-hooks/exhaustive-deps',
    null,
    `import { useEffect } from 'react';\nexport function useDemo(n: number, show: (n: number) => void) {\n  useEffect(() => show(n), [show]);\n}`,
  ],
  ['an image without a text', 'src/features/demo/Picture.tsx', 'jsx-a11y/alt-text', null, `export const Picture = () => <img src="/a.png" />;`],
  [
    'a click without a key',
    'src/features/demo/Row.tsx',
    'jsx-a11y/click-events-have-key-events',
    null,
    // A click on a plain element also breaks no-static-element-interactions, allowed here so that this case breaks one rule.
    `// eslint-disable-next-line jsx-a11y/no-static-element-interactions -- only the key rule is under test here\nexport const Row = ({ go }: { go: () => void }) => <div onClick={go}>row</div>;`,
  ],
  ['a label with no control', 'src/features/demo/Field.tsx', 'jsx-a11y/label-has-associated-control', null, `export const Field = () => <label>Name</label>;`],
  [
    'a plain element that takes keys',
    'src/features/demo/Row.tsx',
    'jsx-a11y/no-static-element-interactions',
    null,
    `export const Row = ({ go }: { go: () => void }) => <div onKeyDown={go}>row</div>;`,
  ],
  [
    'a button role the keyboard cannot reach',
    'src/features/demo/Row.tsx',
    'jsx-a11y/interactive-supports-focus',
    null,
    `export const Row = ({ go }: { go: () => void }) => (\n  <div role="button" onClick={go} onKeyDown={go}>\n    row\n  </div>\n);`,
  ],
  [
    'a list item made a control',
    'src/features/demo/Row.tsx',
    'jsx-a11y/no-noninteractive-element-interactions',
    null,
    `export const Row = ({ go }: { go: () => void }) => (\n  <li onClick={go} onKeyDown={go}>\n    row\n  </li>\n);`,
  ],
  ['a link that goes nowhere', 'src/features/demo/Top.tsx', 'jsx-a11y/anchor-is-valid', null, `export const Top = () => <a href="#">top</a>;`],
  [
    'an eslint-disable without its reason',
    'src/features/demo/load.ts',
    '@eslint-community/eslint-comments/require-description',
    null,
    `// eslint-disable-next-line no-restricted-globals\nexport const load = () => fetch('/api/x');`,
  ],
  [
    'a control labelled as destructive without its mark',
    'src/features/demo/Remove.tsx',
    'tovrin/destructive-mark',
    null,
    `import { useTranslation } from 'react-i18next';\nexport function Remove({ go }: { go: () => void }) {\n  const { t } = useTranslation('devices');\n  return (\n    <button type="button" onClick={go}>\n      {t('desktopSync.localChanges.removeConfirmButton')}\n    </button>\n  );\n}`,
  ],
  [
    'a control shown only on hover, out of the Tab order',
    'src/features/demo/Reference.tsx',
    'tovrin/hover-reveal',
    null,
    `export const Reference = ({ go }: { go: () => void }) => (\n  <div className="group relative">\n    <button type="button" onClick={go} className="absolute hidden group-hover:flex">\n      x\n    </button>\n  </div>\n);`,
  ],
  [
    'an eslint-disable that disables nothing',
    'src/features/demo/quiet.ts',
    UNUSED_DISABLE,
    null,
    `// eslint-disable-next-line no-restricted-globals -- nothing here to allow\nexport const quiet = 1;`,
  ],
];

// One small src/ tree holding each layer break, and the dependency-cruiser rule that must report it.
const LAYER_TREE = {
  'src/features/demo/demo.ts': `export const demo = 1;`,
  // a shared part importing a feature
  'src/components/Part.ts': `import { demo } from '../features/demo/demo';\nexport const part = demo;`,
  // a module of src/ in no layer
  'src/elsewhere/odd.ts': `import { part } from '../components/Part';\nexport const odd = part;`,
};
const LAYER_RULES = ['no-upward-from-shared-parts', 'no-layer'];

/** Each break above that the lint of `root` does not report by its own rule alone, and each jsx-a11y rule that is not an error in src/. */
export async function eslintProblems(root) {
  const problems = [];
  const eslint = new ESLint({ cwd: root });
  for (const [what, as, rule, says, code] of ESLINT_BREAKS) {
    const [result] = await eslint.lintText(`${code}\n`, { filePath: path.join(root, as), warnIgnored: true });
    const found = (result?.messages ?? []).map((m) => ({
      rule: m.ruleId ?? (/Unused eslint-disable/.test(m.message) ? UNUSED_DISABLE : m.message),
      message: m.message,
      severity: m.severity,
    }));
    const [only] = found;
    if (found.length !== 1 || only.rule !== rule || (says !== null && !only.message.includes(says))) {
      const want = says === null ? rule : `${rule} saying "${says}"`;
      problems.push(`${what} (${as}): expected exactly ${want}, the lint reported ${JSON.stringify(found.map((f) => `${f.rule}: ${f.message}`))}`);
    } else if (only.severity !== 2) {
      // A warning passes a lint run without --max-warnings 0.
      problems.push(`${what} (${as}): ${rule} reports it as a warning, not an error`);
    }
  }

  // Every rule of jsx-a11y's recommended set is an error in src/: a rule switched off there fails here,
  // whether or not a case above breaks it.
  const a11yConfig = await eslint.calculateConfigForFile(path.join(root, 'src/features/demo/Row.tsx'));
  const severityOf = (setting) => (Array.isArray(setting) ? setting[0] : setting);
  for (const [rule, level] of Object.entries(jsxA11y.flatConfigs.recommended.rules)) {
    if (severityOf(level) === 'off' || severityOf(level) === 0) continue;
    const set = a11yConfig.rules?.[rule];
    const severity = severityOf(set);
    if (severity !== 2 && severity !== 'error') problems.push(`${rule} is not an error for src/ (it is ${JSON.stringify(set ?? 'unset')})`);
  }
  return problems;
}

/** Each layer rule that the layer check of `root` does not report on the small tree above. */
export function layerProblems(root) {
  const problems = [];
  const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'lint-fixture-'));
  try {
    fs.copyFileSync(path.join(root, 'tsconfig.json'), path.join(tree, 'tsconfig.json'));
    for (const [file, code] of Object.entries(LAYER_TREE)) {
      fs.mkdirSync(path.dirname(path.join(tree, file)), { recursive: true });
      fs.writeFileSync(path.join(tree, file), `${code}\n`);
    }
    const depcruise = path.join(root, 'node_modules/.bin/depcruise');
    const r = spawnSync(depcruise, ['src', '--config', path.join(root, '.dependency-cruiser.cjs'), '--output-type', 'json'], {
      cwd: tree,
      encoding: 'utf8',
      timeout: 60_000,
    });
    let found;
    try {
      found = JSON.parse(r.stdout).summary.violations.map((v) => v.rule.name);
    } catch {
      found = [`no report (status ${r.status}): ${r.stderr.trim()}`];
    }
    for (const rule of LAYER_RULES) if (!found.includes(rule)) problems.push(`the layer check: expected ${rule}, it reported ${JSON.stringify(found)}`);
  } finally {
    fs.rmSync(tree, { recursive: true, force: true });
  }
  return problems;
}

// A shell line without its comment: a line commented out runs nothing. A `#` that starts a
// word starts a comment; one inside a word (`${#failed[@]}`) does not.
const withoutComments = (sh) =>
  sh
    .split('\n')
    .map((line) => line.replace(/(^|\s)#.*$/, '').trimEnd())
    .join('\n');

// The one form of the CI step that runs the lint: its status is the step's status, so nothing
// after `npm run lint` (`|| true`, `; true`, `|| :`, `|| exit 0`) may stand inside or after it.
const LINT_STEP = /^step "[^"]+" (?:timeout (?:-k \d+ )?\d+ )?bash -c "cd frontend\/desktop && npm run (?:--silent )?lint"$/;
// `step` counts a command that fails, and the script ends in failure when any did.
const STEP_COUNTS_FAILURE = /^step\(\) \{\n(?:  .*\n)*?  if ! "\$@"; then failed\+=\("\$name"\); fi\n\}$/m;
const FAILED_STEPS_FAIL = /^if \(\(\$\{#failed\[@\]\}\)\); then\n(?:  .*\n)*?  exit 1\nfi$/m;
// A script part whose status could be masked or replaced: a second command, a pipe, a subshell.
const SHELL_CHAIN = /[;&|`$()<>]/;

// The parts of `npm run lint` besides lint:code (read word by word below), each by the one command that
// does its work: a part replaced by `echo` or by another command passes whatever the sources hold.
const PART_COMMANDS = {
  'lint:layers': 'depcruise src --config .dependency-cruiser.cjs',
  'lint:fixture': 'node tests/lint-fixture/check.mjs',
  'lint:exports': 'node scripts/check-unused-exports.mjs',
};

/** Each way in which the command CI runs could pass with a lint that fails. */
export function lintCommandProblems(root) {
  const out = [];
  const ci = withoutComments(fs.readFileSync(path.join(root, '../../tools/test-all.sh'), 'utf8'));
  const lintLines = ci.split('\n').filter((line) => /npm run (?:--silent )?lint(?![\w:-])/.test(line));
  if (lintLines.length === 0) out.push('tools/test-all.sh does not run `npm run lint` in frontend/desktop');
  else if (!lintLines.some((line) => LINT_STEP.test(line)))
    out.push(`tools/test-all.sh runs \`npm run lint\` in a way that does not fail its step when the lint fails: ${JSON.stringify(lintLines)}`);
  if (!STEP_COUNTS_FAILURE.test(ci)) out.push('tools/test-all.sh: `step` does not count a command that fails');
  if (!FAILED_STEPS_FAIL.test(ci)) out.push('tools/test-all.sh does not end in failure when a step failed');

  const scripts = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8')).scripts ?? {};
  // "npm run --silent lint:code; a=$?; … [ $a$b… = 00… ]": each part runs, its status is kept in a
  // name of its own, and the last command checks every one; nothing else stands in the chain.
  const lint = scripts.lint ?? '';
  if (!/^(?:npm run (?:--silent )?lint:[\w-]+; \w+=\$\?; )+\[ (?:\$\w+)+ = 0+ \]$/.test(lint))
    out.push(`npm run lint is not its parts each run with its status kept, then every status checked: ${JSON.stringify(lint)}`);
  const runs = [...lint.matchAll(/npm run (?:--silent )?(lint:[\w-]+); (\w+)=\$\?/g)].map((m) => ({ part: m[1], status: m[2] }));
  const final = /\[ ((?:\$\w+)+) = (0+) \]$/.exec(lint);
  const checked = final ? final[1].split('$').filter(Boolean) : [];
  for (const part of ['lint:code', ...Object.keys(PART_COMMANDS)]) {
    const run = runs.find((r) => r.part === part);
    if (run === undefined) out.push(`npm run lint does not run ${part} (it is ${JSON.stringify(lint)})`);
    else if (
      !final ||
      !checked.includes(run.status) ||
      final[2].length !== checked.length ||
      runs.filter((r) => r.status === run.status).length !== 1
    )
      out.push(`npm run lint does not fail when ${part} fails (it is ${JSON.stringify(lint)})`);
  }
  for (const { part } of runs) {
    if (SHELL_CHAIN.test(scripts[part] ?? '')) out.push(`${part} may pass when its command fails: ${JSON.stringify(scripts[part])}`);
  }
  for (const [part, command] of Object.entries(PART_COMMANDS)) {
    if (scripts[part] !== command) out.push(`${part} is not ${JSON.stringify(command)}: it is ${JSON.stringify(scripts[part])}`);
  }

  // lint:code is eslint over paths that hold src/, with no option that narrows or quietens it.
  const words = (scripts['lint:code'] ?? '').trim().split(/\s+/);
  if (words[0] !== 'eslint') out.push(`lint:code is not eslint: ${JSON.stringify(scripts['lint:code'])}`);
  const targets = [];
  let failsOnWarnings = false;
  for (let i = 1; i < words.length; i++) {
    if (words[i] === '--max-warnings' && words[i + 1] === '0') {
      failsOnWarnings = true;
      i++;
    } else if (words[i] === '--cache') continue;
    else if (words[i].startsWith('-')) out.push(`lint:code has an option this check does not know to be harmless: ${words[i]}`);
    else targets.push(words[i]);
  }
  const src = path.join(root, 'src');
  const holdsSrc = (t) => {
    const rel = path.relative(path.resolve(root, t), src);
    return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
  };
  if (!targets.some(holdsSrc)) out.push(`lint:code does not lint src/ (it lints ${JSON.stringify(targets)})`);
  if (!failsOnWarnings) out.push(`lint:code does not fail on a warning (no --max-warnings 0): ${JSON.stringify(scripts['lint:code'])}`);
  return out;
}

/** Everything the lint of the interface at `root` lets through that it must not. */
export async function fixtureProblems(root) {
  return [...(await eslintProblems(root)), ...lintCommandProblems(root), ...layerProblems(root)];
}

if (process.argv[1] !== undefined && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const problems = await fixtureProblems(ROOT);
  if (problems.length > 0) {
    console.error(`The lint let deliberate breaks through (see tests/lint-fixture/check.mjs):\n  ${problems.join('\n  ')}`);
    process.exit(1);
  }
}
