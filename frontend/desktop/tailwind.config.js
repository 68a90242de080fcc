/** @type {import('tailwindcss').Config} */
const v = (name) => `var(--color-${name})`;

export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  darkMode: 'class',
  theme: {
    extend: {
      colors: {
        background: v('background'),
        surface: {
          DEFAULT: v('surface'),
          raised: v('surface-raised'),
          overlay: v('surface-overlay'),
        },
        border: {
          DEFAULT: v('border'),
          subtle: v('border-subtle'),
        },
        'text-primary': v('text-primary'),
        'text-secondary': v('text-secondary'),
        'text-tertiary': v('text-tertiary'),
        'text-disabled': v('text-disabled'),
        'warning-text': v('warning-text'),
        accent: {
          DEFAULT: '#1677FF',
          hover: '#3C8FFF',
          subtle: 'rgb(22 119 255 / 0.1)',
        },
        status: {
          green: '#22C55E',
          yellow: '#EAB308',
          orange: '#F97316',
          red: '#EF4444',
          grey: '#6B7280',
          warning: v('warning-text'),
        },
      },
      fontFamily: {
        sans: ['"Inter Variable"', 'Inter', 'system-ui', 'sans-serif'],
        mono: ['"JetBrains Mono"', 'ui-monospace', 'monospace'],
      },
      fontSize: {
        xs: ['0.6875rem', { lineHeight: '1rem' }],
        sm: ['0.75rem', { lineHeight: '1.125rem' }],
        base: ['0.875rem', { lineHeight: '1.375rem' }],
        lg: ['1rem', { lineHeight: '1.5rem' }],
        xl: ['1.25rem', { lineHeight: '1.75rem' }],
        '2xl': ['1.5rem', { lineHeight: '2rem' }],
        '3xl': ['1.875rem', { lineHeight: '2.25rem' }],
        '5xl': ['3rem', { lineHeight: '1' }],
      },
      height: {
        'health-strip': '28px',
      },
    },
  },
  plugins: [],
};
