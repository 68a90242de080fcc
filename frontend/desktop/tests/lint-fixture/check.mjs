// Holds the lint to what docs/architecture.md says it rejects: each break below
// is linted as a module of src/ and must be reported by its own rule, so a
// config that ignores src/ or turns a rule off fails `npm run lint`.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SYNTAX = 'no-restricted-syntax';
const UNUSED_DISABLE = 'unused eslint-disable';

// [what, where in src/ it is linted as, the rule that must report it, its code]
const ESLINT_BREAKS = [
  ['a request outside src/api', 'src/features/demo/load.ts', 'no-restricted-globals', `export const load = () => fetch('/api/x');`],
  ['a request through window', 'src/stores/demo.ts', SYNTAX, `export const load = () => window.fetch('/api/x');`],
  ['the raw client imported', 'src/features/demo/load.ts', 'no-restricted-imports', `import { apiFetch } from '../../api/client';\nexport const load = apiFetch;`],
  ['an AbortController of its own', 'src/features/demo/load.ts', SYNTAX, `export const stop = new AbortController();`],
  ['a setInterval', 'src/components/demo.ts', SYNTAX, `export const every = setInterval(() => {}, 1000);`],
  [
    'a ref bumped as a counter',
    'src/features/demo/useDemo.ts',
    SYNTAX,
    `import { useRef } from 'react';\nexport function useDemo() {\n  const n = useRef(0);\n  return () => ++n.current;\n}`,
  ],
  ['a sleep made of a Promise', 'src/features/demo/wait.ts', SYNTAX, `export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));`],
  [
    'a flag in an effect that drops a late answer',
    'src/features/demo/useDemo.ts',
    SYNTAX,
    `import { useEffect } from 'react';\nexport function useDemo(read: () => Promise<number>, show: (n: number) => void) {\n  useEffect(() => {\n    let alive = true;\n    void read().then((n) => alive && show(n));\n    return () => {\n      alive = false;\n    };\n  }, [read, show]);\n}`,
  ],
  [
    'a ref of the last busy state in place of useRunEnded',
    'src/features/demo/useDemo.ts',
    SYNTAX,
    `import { useEffect, useRef } from 'react';\nexport function useDemo(busy: boolean, read: () => void) {\n  const was = useRef(busy);\n  useEffect(() => {\n    if (was.current && !busy) read();\n    was.current = busy;\n  }, [busy, read]);\n}`,
  ],
  [
    "a parent's callback in an ok handler",
    'src/features/demo/useDemo.ts',
    SYNTAX,
    `export function save(run: (o: { ok: () => void }) => void, onSaved: () => void) {\n  run({ ok: () => onSaved() });\n}`,
  ],
  ['a class list that drops the outline without a focus mark', 'src/features/demo/Field.tsx', SYNTAX, `export const Field = () => <input aria-label="x" className="border outline-none" />;`],
  ['a literal accessible name', 'src/features/demo/Close.tsx', SYNTAX, `export const Close = ({ go }: { go: () => void }) => <button aria-label="Close" onClick={go}>x</button>;`],
  [
    'a bare reason shown as the failure line',
    'src/features/demo/useDemo.ts',
    SYNTAX,
    `import { errorText } from '../../api/errorText';\nexport const show = (setError: (s: string) => void, e: unknown) => setError(errorText(e));`,
  ],
  [
    'a hook called conditionally',
    'src/features/demo/useDemo.ts',
    'react-hooks/rules-of-hooks',
    `import { useState } from 'react';\nexport function useDemo(on: boolean) {\n  if (on) useState(0);\n}`,
  ],
  [
    'an effect missing a dependency',
    'src/features/demo/useDemo.ts',
    'react-hooks/exhaustive-deps',
    `import { useEffect } from 'react';\nexport function useDemo(n: number, show: (n: number) => void) {\n  useEffect(() => show(n), [show]);\n}`,
  ],
  ['an image without a text', 'src/features/demo/Picture.tsx', 'jsx-a11y/alt-text', `export const Picture = () => <img src="/a.png" />;`],
  [
    'a click without a key',
    'src/features/demo/Row.tsx',
    'jsx-a11y/click-events-have-key-events',
    `export const Row = ({ go }: { go: () => void }) => <div onClick={go}>row</div>;`,
  ],
  [
    'an eslint-disable without its reason',
    'src/features/demo/load.ts',
    '@eslint-community/eslint-comments/require-description',
    `// eslint-disable-next-line no-restricted-globals\nexport const load = () => fetch('/api/x');`,
  ],
  [
    'an eslint-disable that disables nothing',
    'src/features/demo/quiet.ts',
    UNUSED_DISABLE,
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

const problems = [];

const eslint = new ESLint({ cwd: ROOT });
for (const [what, as, rule, code] of ESLINT_BREAKS) {
  const [result] = await eslint.lintText(`${code}\n`, { filePath: path.join(ROOT, as), warnIgnored: true });
  const found = (result?.messages ?? []).map((m) => m.ruleId ?? (/Unused eslint-disable/.test(m.message) ? UNUSED_DISABLE : m.message));
  if (!found.includes(rule)) problems.push(`${what} (${as}): expected ${rule}, the lint reported ${JSON.stringify(found)}`);
}

const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'lint-fixture-'));
try {
  fs.copyFileSync(path.join(ROOT, 'tsconfig.json'), path.join(tree, 'tsconfig.json'));
  for (const [file, code] of Object.entries(LAYER_TREE)) {
    fs.mkdirSync(path.dirname(path.join(tree, file)), { recursive: true });
    fs.writeFileSync(path.join(tree, file), `${code}\n`);
  }
  const depcruise = path.join(ROOT, 'node_modules/.bin/depcruise');
  const r = spawnSync(depcruise, ['src', '--config', path.join(ROOT, '.dependency-cruiser.cjs'), '--output-type', 'json'], {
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

if (problems.length > 0) {
  console.error(`The lint let deliberate breaks through (see tests/lint-fixture/check.mjs):\n  ${problems.join('\n  ')}`);
  process.exit(1);
}
