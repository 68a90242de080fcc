// A control whose label says it deletes, removes, resets, clears, cleans up, forgets, merges,
// replaces or overwrites carries `data-destructive`, the mark the page's focus rules read
// (src/components/safeFocus.ts): `data-destructive` when it does, `data-destructive={false}`
// when the word does not touch the user's data (a search field's Clear).
// The label is read from the English catalogue by the keys the control's texts use: keys
// written in the control, either key of a choice inside `t(…)`, and the keys of a label
// the component keeps in a variable (`const label = … t('…') …; <button>{label}</button>`).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const LOCALES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/i18n/locales/en');
// A confirming step says its action after "Yes," or "Confirm" ("Confirm delete", "Yes, merge").
export const DESTRUCTIVE_WORDS =
  /^\s*((yes,?|confirm)\s+)?(delete|remove|reset|clear|clean up|forget|erase|discard|overwrite|merge|replace|trash|empty|purge|wipe|uninstall|move (\S+\s+){0,3}to (the )?trash)\b/i;

/** Every English text by its key, under "ns:key" and under the bare key; plural forms under their base. */
function readCatalogue() {
  const texts = new Map();
  const add = (key, text) => texts.set(key, [...(texts.get(key) ?? []), text]);
  for (const file of fs.readdirSync(LOCALES).filter((f) => f.endsWith('.json'))) {
    const ns = file.replace(/\.json$/, '');
    const walk = (node, at) => {
      if (typeof node === 'string') {
        for (const key of [at, at.replace(/_(zero|one|two|few|many|other)$/, '')]) {
          add(`${ns}:${key}`, node);
          add(key, node);
        }
      } else if (node && typeof node === 'object') {
        for (const [k, v] of Object.entries(node)) walk(v, at ? `${at}.${k}` : k);
      }
    };
    walk(JSON.parse(fs.readFileSync(path.join(LOCALES, file), 'utf8')), '');
  }
  return texts;
}

let catalogue = null;
const textsOf = (key) => (catalogue ??= readCatalogue()).get(key) ?? [];

const attr = (opening, name) => opening.attributes.find((a) => a.type === 'JSXAttribute' && a.name.name === name);
const isControl = (opening) => {
  if (opening.name.type === 'JSXIdentifier' && opening.name.name === 'button') return true;
  const role = attr(opening, 'role')?.value;
  return role?.type === 'Literal' && ['button', 'menuitem'].includes(role.value);
};
/** The literal keys a text call may read: `t('a')`, or either branch of `t(x ? 'a' : 'b')`. */
function keysOf(arg) {
  if (arg?.type === 'Literal' && typeof arg.value === 'string') return [arg.value];
  if (arg?.type === 'ConditionalExpression') return [...keysOf(arg.consequent), ...keysOf(arg.alternate)];
  return [];
}

/** Every call below `node` (not into nested functions), for a label kept in a variable. */
function callsIn(node, out = []) {
  if (!node || typeof node.type !== 'string') return out;
  if (node.type === 'CallExpression') out.push(node);
  if (/Function/.test(node.type)) return out;
  for (const [k, v] of Object.entries(node)) {
    if (k === 'parent') continue;
    for (const child of Array.isArray(v) ? v : [v]) if (child && typeof child === 'object') callsIn(child, out);
  }
  return out;
}

const isTextCall = (call) =>
  (call.callee.type === 'Identifier' && /^t[a-zA-Z]?$/.test(call.callee.name)) ||
  (call.callee.type === 'MemberExpression' && call.callee.property.type === 'Identifier' && call.callee.property.name === 't');

export default {
  meta: {
    type: 'problem',
    docs: { description: 'A control labelled as destructive carries data-destructive.' },
    messages: {
      unmarked:
        'This control says "{{text}}": mark it data-destructive, so the focus is never moved onto it and a held key does not repeat on it (data-destructive={false} when it touches no data).',
    },
    schema: [],
  },
  create(context) {
    const open = [];
    const destructiveText = (call) => {
      if (!isTextCall(call)) return null;
      for (const key of keysOf(call.arguments[0])) {
        const text = textsOf(key).find((t) => DESTRUCTIVE_WORDS.test(t));
        if (text) return text;
      }
      return null;
    };
    return {
      JSXElement(node) {
        if (isControl(node.openingElement)) open.push({ node, text: null });
      },
      CallExpression(call) {
        const top = open.at(-1);
        if (top && !top.text) top.text = destructiveText(call);
      },
      // A label the component worked out above: `{label}` in the control, `const label = …` in scope.
      'JSXExpressionContainer > Identifier'(id) {
        const top = open.at(-1);
        if (!top || top.text) return;
        const variable = context.sourceCode.getScope(id).references.find((r) => r.identifier === id)?.resolved;
        const init = variable?.defs.length === 1 && variable.defs[0].node.type === 'VariableDeclarator' ? variable.defs[0].node.init : null;
        for (const call of callsIn(init)) {
          top.text ??= destructiveText(call);
        }
      },
      'JSXElement:exit'(node) {
        if (open.at(-1)?.node !== node) return;
        const { text } = open.pop();
        if (text && !attr(node.openingElement, 'data-destructive')) {
          context.report({ node: node.openingElement, messageId: 'unmarked', data: { text } });
        }
      },
    };
  },
};
