// The interface's lint: the one request path, the hooks rules and accessibility.
// `npm run lint` runs it with the layer check (.dependency-cruiser.cjs);
// tools/test-all.sh fails on any error.
import comments from '@eslint-community/eslint-plugin-eslint-comments/configs';
import jsxA11y from 'eslint-plugin-jsx-a11y';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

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
  'no-restricted-syntax': [
    'error',
    {
      selector: `MemberExpression[object.name=/^(window|globalThis|self)$/][property.name=/^(${REQUEST_GLOBALS.join('|')}|sendBeacon)$/]`,
      message: REQUEST_MESSAGE,
    },
    {
      selector: 'MemberExpression[object.name="navigator"][property.name="sendBeacon"]',
      message: REQUEST_MESSAGE,
    },
  ],
};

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
);
