// The shell's argument checks for the stand-in, from the table the shell's own
// dispatcher tests are held to: same checks, same order, same error texts.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// Not `new URL(…, import.meta.url)`: Vitest would take that for an asset.
const TABLE_PATH = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../../desktop/shell/tests/commands/data/argument_checks.json');

export const ARGUMENT_TABLE = JSON.parse(readFileSync(TABLE_PATH, 'utf8'));

/** How the shell names a value of the wrong type. */
export function describeValue(v) {
  if (v === null) return 'null';
  if (typeof v === 'boolean') return `boolean \`${v}\``;
  if (typeof v === 'number') return Number.isInteger(v) ? `integer \`${v}\`` : `floating point \`${JSON.stringify(v)}\``;
  if (typeof v === 'string') return `string ${JSON.stringify(v)}`;
  if (Array.isArray(v)) return 'sequence';
  if (typeof v === 'object') return 'map';
  return 'value';
}

const has = (o, key) => o !== null && typeof o === 'object' && !Array.isArray(o) && Object.prototype.hasOwnProperty.call(o, key);

/** The reason an editor record is refused, or null. */
function editorReason(value, { record, makerKey }) {
  const keys = ['id', 'name', 'target', makerKey, 'isSystemDefault'];
  let items;
  if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
    const missing = keys.find((k) => !has(value, k));
    if (missing) return `missing field \`${missing}\``;
    items = keys.map((k) => value[k]);
  } else if (Array.isArray(value)) {
    if (value.length !== 5) return `invalid length ${value.length}, expected struct ${record} with 5 elements`;
    items = value;
  } else {
    return `invalid type: ${describeValue(value)}, expected struct ${record}`;
  }
  for (let i = 0; i < 3; i++) {
    if (typeof items[i] !== 'string') return `invalid type: ${describeValue(items[i])}, expected a string (\`${keys[i]}\`)`;
  }
  for (let i = 3; i < 5; i++) {
    if (typeof items[i] !== 'boolean') return `invalid type: ${describeValue(items[i])}, expected a boolean (\`${keys[i]}\`)`;
  }
  return null;
}

function valueReason(value, spec) {
  switch (spec.type) {
    case 'string':
      return typeof value === 'string' ? null : `invalid type: ${describeValue(value)}, expected a string`;
    case 'u64':
      if (typeof value === 'number' && Number.isInteger(value)) return value >= 0 ? null : `invalid value: ${describeValue(value)}, expected u64`;
      return `invalid type: ${describeValue(value)}, expected u64`;
    case 'editor':
      return editorReason(value, spec);
    default:
      throw new Error(`argument table: unknown type ${spec.type}`);
  }
}

/** Throws the shell's error text when `args` would be refused by the dispatcher. */
export function checkArguments(command, args) {
  for (const spec of ARGUMENT_TABLE.commands[command] ?? []) {
    const reason = !has(args, spec.key) ? `command ${command} missing required key ${spec.key}` : valueReason(args[spec.key], spec);
    if (reason !== null) throw `invalid args \`${spec.key}\` for command \`${command}\`: ${reason}`;
  }
}
