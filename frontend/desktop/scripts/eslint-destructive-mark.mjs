// A control whose label says it deletes, removes, resets, clears, cleans up, dismisses, forgets,
// merges, replaces, overwrites or moves files carries `data-destructive`, the mark the page's focus
// rules read (src/components/safeFocus.ts): `data-destructive` when it does, `data-destructive={false}`
// when the word does not touch the user's data (a search field's Clear, a notice's Dismiss).
// The label is read from the English catalogue by the keys the control's texts use: keys
// written in the control, either key of a choice inside `t(…)`, and the keys of a label
// the component keeps in a variable (`const label = … t('…') …; <button>{label}</button>`).
// A key is read in the namespace the text call uses, as i18next does: the one written in the key
// (`t('people:…')`) or its `ns` option, else those of the `useTranslation(…)` the `t` came from
// (`common` when it names none). A `t` whose origin cannot be seen (a parameter) is read in every
// namespace, so a doubt reports rather than passes.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { walkTree } from './ast-walk.mjs';

const LOCALES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/i18n/locales/en');
// i18next's `defaultNS` (src/i18n/index.ts).
const DEFAULT_NS = 'common';
// A confirming step says its action after "Yes," or "Confirm" ("Confirm delete", "Yes, merge").
export const DESTRUCTIVE_WORDS =
  /^\s*((yes,?|confirm)\s+)?(delete|remove|reset|clear|clean up|dismiss|forget|erase|discard|overwrite|merge|replace|trash|empty|purge|wipe|uninstall|move files|move (\S+\s+){0,3}to (the )?trash)\b/i;

/** Every English text by namespace, then by key; plural forms also under their base key. */
function readCatalogue(dir) {
  const namespaces = new Map();
  for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.json'))) {
    const texts = new Map();
    const walk = (node, at) => {
      if (typeof node === 'string') {
        for (const key of new Set([at, at.replace(/_(zero|one|two|few|many|other)$/, '')])) texts.set(key, [...(texts.get(key) ?? []), node]);
      } else if (node && typeof node === 'object') {
        for (const [k, v] of Object.entries(node)) walk(v, at ? `${at}.${k}` : k);
      }
    };
    walk(JSON.parse(fs.readFileSync(path.join(dir, file), 'utf8')), '');
    namespaces.set(file.replace(/\.json$/, ''), texts);
  }
  return namespaces;
}

// Read once per folder: the app's English catalogue, or a test's own (the rule's `locales` option).
const catalogues = new Map();
const catalogueIn = (dir) => catalogues.get(dir) ?? catalogues.set(dir, readCatalogue(dir)).get(dir);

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
function callsIn(node) {
  const out = [];
  walkTree(node, (n) => {
    if (n.type === 'CallExpression') out.push(n);
    return !/Function/.test(n.type);
  });
  return out;
}

const isTextCall = (call) =>
  (call.callee.type === 'Identifier' && /^t[a-zA-Z]?$/.test(call.callee.name)) ||
  (call.callee.type === 'MemberExpression' && call.callee.property.type === 'Identifier' && call.callee.property.name === 't');

/** The namespaces named by a `useTranslation(…)` argument: a text, a list of texts, or a constant holding one. */
function namespacesOf(arg, scope) {
  if (arg === undefined) return [DEFAULT_NS];
  if (arg.type === 'Literal' && typeof arg.value === 'string') return [arg.value];
  if (arg.type === 'ArrayExpression' && arg.elements.every((e) => e?.type === 'Literal' && typeof e.value === 'string')) return arg.elements.map((e) => e.value);
  if (arg.type === 'Identifier') {
    const init = resolvedInit(arg, scope);
    if (init && init.type !== 'Identifier') return namespacesOf(init, scope);
  }
  return null;
}

/** What a name was made from, when it is a variable declared once with a value. */
function resolvedInit(id, scope) {
  for (let s = scope; s; s = s.upper) {
    const variable = s.set.get(id.name);
    if (variable) return variable.defs.length === 1 && variable.defs[0].node.type === 'VariableDeclarator' ? variable.defs[0].node.init : null;
  }
  return null;
}

const isUseTranslation = (node) => node?.type === 'CallExpression' && node.callee.type === 'Identifier' && node.callee.name === 'useTranslation';

/**
 * The namespaces a text call reads a key without a namespace in, in i18next's order, or null when
 * it cannot be told: from its `ns` option, else from the `useTranslation(…)` its `t` came from.
 */
function callNamespaces(call, scope) {
  const options = call.arguments[1];
  if (options?.type === 'ObjectExpression') {
    const ns = options.properties.find((p) => p.type === 'Property' && !p.computed && (p.key.name ?? p.key.value) === 'ns');
    if (ns) return namespacesOf(ns.value, scope);
  }
  const callee = call.callee;
  // i18n.t('…'): the instance's default namespace.
  if (callee.type === 'MemberExpression') {
    if (callee.object.type === 'Identifier' && /^i18n(ext)?$/.test(callee.object.name)) return [DEFAULT_NS];
    // useTranslation('…').t('…')
    if (isUseTranslation(callee.object)) return namespacesOf(callee.object.arguments[0], scope);
    return null;
  }
  for (let s = scope; s; s = s.upper) {
    const variable = s.set.get(callee.name);
    if (!variable) continue;
    const def = variable.defs.length === 1 ? variable.defs[0] : null;
    const decl = def?.node.type === 'VariableDeclarator' ? def.node : null;
    if (!decl?.init) return null;
    // const { t } = useTranslation('…')
    if (decl.id.type === 'ObjectPattern' && isUseTranslation(decl.init)) return namespacesOf(decl.init.arguments[0], scope);
    // const t = useTranslation('…').t
    if (decl.init.type === 'MemberExpression' && isUseTranslation(decl.init.object)) return namespacesOf(decl.init.object.arguments[0], scope);
    return null;
  }
  return null;
}

export default {
  meta: {
    type: 'problem',
    docs: { description: 'A control labelled as destructive carries data-destructive.' },
    messages: {
      unmarked:
        'This control says "{{text}}" ({{key}} in namespace {{ns}}): mark it data-destructive, so the focus is never moved onto it and a held key does not repeat on it (data-destructive={false} when it touches no data).',
    },
    schema: [{ type: 'object', properties: { locales: { type: 'string' } }, additionalProperties: false }],
  },
  create(context) {
    const namespaces = () => catalogueIn(context.options[0]?.locales ?? LOCALES);
    const open = [];
    /** The first destructive text a text call may show, with its key and namespace. */
    const destructiveText = (call) => {
      if (!isTextCall(call)) return null;
      const all = namespaces();
      const scope = context.sourceCode.getScope(call);
      for (const written of keysOf(call.arguments[0])) {
        const at = written.indexOf(':');
        const named = at > 0 && all.has(written.slice(0, at));
        const key = named ? written.slice(at + 1) : written;
        // i18next reads the first namespace that holds the key; one that cannot be told is read in every namespace.
        const known = named ? [written.slice(0, at)] : callNamespaces(call, scope);
        const tried = known ? known.filter((ns) => all.get(ns)?.has(key)).slice(0, 1) : [...all.keys()].filter((ns) => all.get(ns).has(key));
        for (const ns of tried) {
          const text = all.get(ns).get(key).find((t) => DESTRUCTIVE_WORDS.test(t));
          if (text) return { text, key, ns };
        }
      }
      return null;
    };
    return {
      JSXElement(node) {
        if (isControl(node.openingElement)) open.push({ node, found: null });
      },
      CallExpression(call) {
        const top = open.at(-1);
        if (top && !top.found) top.found = destructiveText(call);
      },
      // A label the component worked out above: `{label}` in the control, `const label = …` in scope.
      'JSXExpressionContainer > Identifier'(id) {
        const top = open.at(-1);
        if (!top || top.found) return;
        const variable = context.sourceCode.getScope(id).references.find((r) => r.identifier === id)?.resolved;
        const init = variable?.defs.length === 1 && variable.defs[0].node.type === 'VariableDeclarator' ? variable.defs[0].node.init : null;
        for (const call of callsIn(init)) {
          top.found ??= destructiveText(call);
        }
      },
      'JSXElement:exit'(node) {
        if (open.at(-1)?.node !== node) return;
        const { found } = open.pop();
        if (found && !attr(node.openingElement, 'data-destructive')) {
          context.report({ node: node.openingElement, messageId: 'unmarked', data: found });
        }
      },
    };
  },
};
