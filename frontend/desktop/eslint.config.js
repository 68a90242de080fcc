// The interface's lint: the one request path, the hooks rules and accessibility.
// `npm run lint` runs it with the layer check (.dependency-cruiser.cjs);
// tools/test-all.sh fails on any error.
import comments from '@eslint-community/eslint-plugin-eslint-comments/configs';
import jsxA11y from 'eslint-plugin-jsx-a11y';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import destructiveMark from './scripts/eslint-destructive-mark.mjs';
import hoverReveal from './scripts/eslint-hover-reveal.mjs';

// Requests are made in src/api/ only (request.ts, the event stream); anywhere
// else a call has no time limit and no error text.
const REQUEST_GLOBALS = ['fetch', 'XMLHttpRequest', 'EventSource', 'WebSocket'];
const REQUEST_MESSAGE = 'Requests go through api/request.ts (requestJson, requestOk, requestAnyStatus) or api/events.ts.';
const requestRules = {
  'no-restricted-globals': ['error', ...REQUEST_GLOBALS.map((name) => ({ name, message: REQUEST_MESSAGE }))],
  'no-restricted-imports': [
    'error',
    {
      patterns: [{ group: ['**/api/client'], importNames: ['apiFetch', 'apiJson'], message: REQUEST_MESSAGE }],
    },
  ],
};
const REQUEST_SYNTAX = [
  {
    selector: `MemberExpression[object.name=/^(window|globalThis|self)$/][property.name=/^(${REQUEST_GLOBALS.join('|')}|sendBeacon)$/]`,
    message: REQUEST_MESSAGE,
  },
  {
    selector: 'MemberExpression[object.name="navigator"][property.name="sendBeacon"]',
    message: REQUEST_MESSAGE,
  },
];

// The mechanism around requests (api/useRequest.ts, components/usePolling.ts)
// is the one way to drop a late answer, to cancel and to read again: a view
// that rolls its own escapes the time limits and the no-overlap rule.
const ABORT_SYNTAX = [
  {
    selector: 'NewExpression[callee.name="AbortController"]',
    message: 'Cancel through useLatest (run/cancel), a poll (usePolling/createPoll) or the signal they give: no AbortController of your own.',
  },
];
const INTERVAL_SYNTAX = [
  {
    selector: 'CallExpression[callee.name="setInterval"], CallExpression[callee.property.name="setInterval"]',
    message: 'A repeated read goes through usePolling or createPoll (components/usePolling.ts): it never overlaps itself and gives up in time.',
  },
];
const COUNTER_SYNTAX = [
  {
    selector:
      'UpdateExpression[argument.type="MemberExpression"][argument.property.name="current"], AssignmentExpression[operator=/^[-+]=$/][left.type="MemberExpression"][left.property.name="current"]',
    message: 'A counter in a ref that drops late answers is useLatest (api/useRequest.ts); one-at-a-time is useAction.',
  },
];
// A wait between rounds is api/pause.ts: it ends with the caller's signal, so leaving a view ends the rounds.
const PAUSE_SYNTAX = [
  {
    selector:
      'NewExpression[callee.name="Promise"] > ArrowFunctionExpression > CallExpression[callee.name="setTimeout"], NewExpression[callee.name="Promise"] CallExpression[callee.name="setTimeout"][arguments.0.name=/^(r|res|resolve|done|ok)$/]',
    message: 'Wait between rounds with pause (api/pause.ts), which takes the signal of the work it belongs to.',
  },
];
// An `ok` runs only while its view is shown: a parent's callback that changes what a list
// shows belongs in useSharedAction's `apply` (api/sharedAction.ts), which runs regardless.
const OUTLIVE_SYNTAX = [
  {
    // Called in the handler (`ok: () => onSaved()`, `props.onSaved()`) or passed as it (`ok: onSaved`, `ok: props.onSaved`).
    selector: [
      'Property[key.name="ok"] CallExpression[callee.name=/^on[A-Z]/]:not([callee.name="onClose"])',
      'Property[key.name="ok"] CallExpression[callee.object.name="props"][callee.property.name=/^on[A-Z]/]:not([callee.property.name="onClose"])',
      'Property[key.name="ok"] > Identifier.value[name=/^on[A-Z]/]:not([name="onClose"])',
      'Property[key.name="ok"] > MemberExpression.value[object.name="props"][property.name=/^on[A-Z]/]:not([property.name="onClose"])',
    ].join(', '),
    message: "A parent's callback in `ok` is dropped once this view is gone: pass it as useSharedAction's `apply` (api/sharedAction.ts).",
  },
];

// `let alive = true` in an effect, cleared by its cleanup, is a hand-made late-answer drop.
const FLAG_SYNTAX = [
  {
    selector:
      'CallExpression[callee.name=/^use(Layout)?Effect$/] > :function > BlockStatement > VariableDeclaration[kind="let"] > VariableDeclarator[init.type="Literal"][init.raw=/^(true|false)$/]',
    message: 'An answer that arrives after the effect ended is dropped by useLatest (api/useRequest.ts), not by a flag of its own.',
  },
];
// `was.current && !busy` is a hand-made "the run ended": useRunEnded (api/useRunEnded.ts) is the one way.
const RUN_ENDED_SYNTAX = [
  {
    selector:
      'LogicalExpression[operator="&&"][left.type="MemberExpression"][left.property.name="current"][right.type="UnaryExpression"][right.operator="!"][right.argument.type=/^(Identifier|MemberExpression)$/]',
    message: 'Read again when shared work ends with useRunEnded(busy, read) (api/useRunEnded.ts), not a ref of the last busy state.',
  },
];
// A value read again when the event stream reopens is a server value shown as current: useServerRead
// (api/useServerRead.ts) is the one way, so each such read also starts unknown and drops late answers.
const RECONNECT_SYNTAX = [
  {
    selector: 'CallExpression[callee.name=/^(useServerEventHandler|useServerEvent|subscribeServerEvent)$/][arguments.0.value="ws:reconnected"]',
    message: 'A server value shown as current is read through useServerRead (api/useServerRead.ts), which reads it again on every reconnect.',
  },
];
const MECHANISM_SYNTAX = [...ABORT_SYNTAX, ...INTERVAL_SYNTAX, ...COUNTER_SYNTAX, ...PAUSE_SYNTAX, ...OUTLIVE_SYNTAX, ...FLAG_SYNTAX, ...RUN_ENDED_SYNTAX, ...RECONNECT_SYNTAX];

// A control that takes the focus shows it: a class list that drops the outline puts a focus mark of its own in the same list.
const NO_OUTLINE = String.raw`/(?:^|\s)(?:focus(?:-visible)?:)?outline-none(?:\s|$)/`;
const FOCUS_MARK = String.raw`/(?:focus|focus-visible|focus-within):(?:ring|border|bg|shadow|underline|outline(?!-none))/`;
const FOCUS_SYNTAX = [
  {
    selector: `Literal[value=${NO_OUTLINE}]:not([value=${FOCUS_MARK}]), TemplateElement[value.raw=${NO_OUTLINE}]:not([value.raw=${FOCUS_MARK}])`,
    message: 'outline-none hides where the focus is: give the same class list a focus mark (focus-visible:outline-…, focus-visible:ring-…, focus:border-…).',
  },
];

// A name a screen reader says or a hint the user reads is in the window's language: a catalogue text, never a literal.
const TEXT_ATTRIBUTES = 'aria-label|aria-description|aria-placeholder|aria-roledescription|title|alt|placeholder';
const TEXT_SYNTAX = [
  {
    selector: `JSXAttribute[name.name=/^(${TEXT_ATTRIBUTES})$/] > Literal[value=/./], JSXAttribute[name.name=/^(${TEXT_ATTRIBUTES})$/] > JSXExpressionContainer > Literal[value=/./], JSXAttribute[name.name=/^(${TEXT_ATTRIBUTES})$/] > JSXExpressionContainer > TemplateLiteral[expressions.length=0]`,
    message: "An accessible name or hint comes from the catalogue (t('…')), so a Chinese window does not read it in English.",
  },
];
// A failure line says what failed, in the window's language, before the reason: a bare
// reason is the server's own words or a status ("HTTP 503"), which a Chinese window cannot read alone.
const FAILURE_SYNTAX = [
  {
    selector: 'CallExpression[callee.name=/^set[A-Z]/] > CallExpression.arguments[callee.name=/^(errorText|errorWords|readFailure)$/]',
    message: "Show failureLine(what, error) (api/errorText.ts) or a catalogue text with the reason, not the bare reason.",
  },
  {
    selector: 'CallExpression[callee.name="useAction"] > ArrowFunctionExpression.arguments[body.type="Identifier"]',
    message: "useAction's describe names what failed with a catalogue text and the reason (t('…', { error })), not the bare reason.",
  },
];

// Text joined around values takes the window language's punctuation (i18n/punctuation.ts): a Chinese
// window reads "（）", "，" and "：". Errors for the log, console lines and names stored as data are left alone.
const JOINED = String.raw`/^(?:,|:|;) $|\s\($/`;
const PUNCT_SYNTAX = [
  {
    selector: [
      `TemplateLiteral:not(CallExpression[callee.object.name="console"] TemplateLiteral, NewExpression TemplateLiteral, CallExpression[callee.type="Super"] TemplateLiteral) > TemplateElement[value.raw=${JOINED}]`,
      String.raw`JSXText[value=/^\s*[,:;]\s*$|\s\(\s*$/]`,
      `BinaryExpression[operator="+"] > Literal[value=${JOINED}]`,
      String.raw`CallExpression[callee.property.name="join"] > Literal[value=/^[,:;] $/]`,
      String.raw`Property > Literal.value[value=/^[,:;] $/]`,
    ].join(', '),
    message: 'Join text around values with withDetail, joinList, labelled or aside (i18n/punctuation.ts), so a Chinese window gets its own punctuation.',
  },
];

// A page spec focuses a control through focusOn (tests/pages/lib/fixture.mjs): a bare focus on a control
// that is still disabled leaves the focus where it was, and the next key acts there.
const SPEC_FOCUS_SYNTAX = [
  {
    selector: 'AwaitExpression > CallExpression[callee.property.name="focus"][arguments.length=0]',
    message: 'Focus a control with focusOn (tests/pages/lib/fixture.mjs): it waits until the control can take the focus and fails when it did not.',
  },
];

const syntax = (...groups) => (groups.flat().length > 0 ? ['error', ...groups.flat()] : 'off');

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'test-results/**'] },
  comments.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // A disable says why on the same line, after ` -- `.
      '@eslint-community/eslint-comments/require-description': ['error', { ignore: ['eslint-enable'] }],
      '@eslint-community/eslint-comments/disable-enable-pair': ['error', { allowWholeFile: true }],
    },
  },
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: { ...globals.browser },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    files: ['**/*.{js,mjs,cjs}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ['src/**/*.tsx'],
    ...jsxA11y.flatConfigs.recommended,
    rules: {
      ...jsxA11y.flatConfigs.recommended.rules,
      // A label's text sits in a span beside its input, one level deeper than the default looks.
      'jsx-a11y/label-has-associated-control': ['error', { depth: 3 }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/api/**'],
    rules: requestRules,
  },
  // A control that deletes, removes, resets or overwrites carries the mark the focus rules read;
  // a control shown on hover is reached by Tab and drawn when it has the focus.
  {
    files: ['src/**/*.tsx'],
    plugins: { tovrin: { rules: { 'destructive-mark': destructiveMark, 'hover-reveal': hoverReveal } } },
    rules: { 'tovrin/destructive-mark': 'error', 'tovrin/hover-reveal': 'error' },
  },
  // no-restricted-syntax: a later block replaces the rule's list, so each group of files gets its whole list.
  { files: ['src/**/*.{ts,tsx}'], rules: { 'no-restricted-syntax': syntax(REQUEST_SYNTAX, MECHANISM_SYNTAX, FOCUS_SYNTAX, TEXT_SYNTAX, FAILURE_SYNTAX, PUNCT_SYNTAX) } },
  { files: ['src/api/**'], rules: { 'no-restricted-syntax': syntax(INTERVAL_SYNTAX) } },
  { files: ['src/components/usePolling.ts'], rules: { 'no-restricted-syntax': syntax(REQUEST_SYNTAX) } },
  { files: ['tests/pages/**/*.mjs'], rules: { 'no-restricted-syntax': syntax(SPEC_FOCUS_SYNTAX) } },
);
