// A control whose label says it deletes, removes, resets, clears, forgets, merges or
// overwrites carries `data-destructive`, the mark the page's focus rules read
// (src/components/safeFocus.ts): `data-destructive` when it does, `data-destructive={false}`
// when the word does not touch the user's data (a search field's Clear).
// The label is read from the English catalogue by the keys the control's texts use.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const LOCALES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/i18n/locales/en');
export const DESTRUCTIVE_WORDS = /^\s*(delete|remove|reset|clear|forget|erase|discard|overwrite|merge|move to trash|empty)\b/i;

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
    return {
      JSXElement(node) {
        if (isControl(node.openingElement)) open.push({ node, text: null });
      },
      CallExpression(call) {
        const top = open.at(-1);
        const key = call.arguments[0];
        if (!top || top.text || !isTextCall(call) || key?.type !== 'Literal' || typeof key.value !== 'string') return;
        top.text = textsOf(key.value).find((text) => DESTRUCTIVE_WORDS.test(text)) ?? null;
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
