// A control drawn only while the pointer is over it is still one the keyboard reaches
// and sees: hidden by opacity-0 (which keeps it in the Tab order), shown again when it
// has the focus (focus-visible:opacity-100). `hidden` and `invisible` take it out of the
// Tab order, so no focus class of its own can ever show it.
// The class list read is every text written in the control's className, clsx's parts too.

import { walkTree } from './ast-walk.mjs';

const CONTROL_TAGS = new Set(['button', 'a', 'input', 'select', 'textarea', 'summary', 'Link', 'NavLink']);
const CONTROL_ROLES = new Set(['button', 'link', 'menuitem', 'menuitemcheckbox', 'menuitemradio', 'checkbox', 'switch', 'tab', 'option', 'radio', 'slider']);

const DRAWN = String.raw`(?:flex|block|inline|inline-flex|inline-block|grid|inline-grid|table|contents|visible)`;
const OPAQUE = String.raw`opacity-(?!0(?:\s|$))\d+`;
const HOVER = String.raw`(?:^|\s)(?:group-|peer-)?hover(?:\/[\w-]+)?:`;
const FOCUS = String.raw`(?:^|\s)(?:focus|focus-visible|focus-within|group-focus-within|group-focus-visible)(?:\/[\w-]+)?:`;
const END = String.raw`(?:\s|$)`;
const REMOVED = /(?:^|\s)(hidden|invisible)(?:\s|$)/;
const TRANSPARENT = /(?:^|\s)opacity-0(?:\s|$)/;
const HOVER_DRAWS = new RegExp(`${HOVER}${DRAWN}${END}`);
const HOVER_OPAQUE = new RegExp(`${HOVER}${OPAQUE}${END}`);
const FOCUS_OPAQUE = new RegExp(`${FOCUS}${OPAQUE}${END}`);

const attr = (opening, name) => opening.attributes.find((a) => a.type === 'JSXAttribute' && a.name.name === name);
const literalOf = (a) => (a?.value?.type === 'Literal' ? a.value.value : a?.value?.type === 'JSXExpressionContainer' && a.value.expression.type === 'Literal' ? a.value.expression.value : undefined);

function isControl(opening) {
  if (opening.name.type === 'JSXIdentifier' && CONTROL_TAGS.has(opening.name.name)) return true;
  if (CONTROL_ROLES.has(literalOf(attr(opening, 'role')))) return true;
  const tab = literalOf(attr(opening, 'tabIndex'));
  return tab !== undefined && Number(tab) >= 0;
}

/** Every text written below `node`: string literals and the fixed parts of template literals. */
function textsIn(node) {
  const out = [];
  walkTree(node, (n) => {
    if (n.type === 'Literal' && typeof n.value === 'string') out.push(n.value);
    if (n.type === 'TemplateElement') out.push(n.value.raw);
  });
  return out;
}

export default {
  meta: {
    type: 'problem',
    docs: { description: 'A control revealed on hover is in the Tab order and drawn when it has the focus.' },
    messages: {
      removed:
        'This control is {{how}} until the pointer is over it, and Tab passes over it while it is: hide it with opacity-0 and show it with group-hover:opacity-100 and focus-visible:opacity-100.',
      unseen: 'This control is transparent until the pointer is over it: give it a focus reveal in the same class list (focus-visible:opacity-100).',
    },
    schema: [],
  },
  create(context) {
    return {
      JSXOpeningElement(opening) {
        const className = attr(opening, 'className');
        if (!className?.value || !isControl(opening)) return;
        const classes = textsIn(className.value).join(' ');
        const removed = REMOVED.exec(classes);
        if (removed && HOVER_DRAWS.test(classes)) context.report({ node: className, messageId: 'removed', data: { how: removed[1] === 'hidden' ? 'not displayed' : 'invisible' } });
        else if (TRANSPARENT.test(classes) && HOVER_OPAQUE.test(classes) && !FOCUS_OPAQUE.test(classes)) context.report({ node: className, messageId: 'unseen' });
      },
    };
  },
};
