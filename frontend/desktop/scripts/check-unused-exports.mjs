// Fails on an export of src/ that nothing names: not its own module, no other
// module, no test. A leftover export reads as an interface someone relies on.
// Names are matched as words, so a name also found in a string counts as used.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const walk = (dir) =>
  fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(path.join(dir, e.name)) : [path.join(dir, e.name)]));
const src = walk(path.join(ROOT, 'src')).filter((f) => /\.tsx?$/.test(f));
const files = [...src, ...walk(path.join(ROOT, 'tests')).filter((f) => /\.(tsx?|mjs|js)$/.test(f))];
const text = new Map(files.map((f) => [f, fs.readFileSync(f, 'utf8')]));

const unused = [];
for (const file of src) {
  const own = text.get(file);
  for (const [, name] of own.matchAll(/^export (?:declare )?(?:async )?(?:function\*?|const|let|class|type|interface|enum) (\w+)/gm)) {
    if (own.match(new RegExp(`\\b${name}\\b`, 'g')).length > 1) continue;
    const word = new RegExp(`\\b${name}\\b`);
    if (files.some((other) => other !== file && word.test(text.get(other)))) continue;
    unused.push(`${path.relative(ROOT, file)}: ${name}`);
  }
}
if (unused.length > 0) {
  console.error(`Exports nothing uses (remove them):\n  ${unused.join('\n  ')}`);
  process.exit(1);
}
