import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { systemLanguage, SUPPORTED_LANGUAGES } from '../../i18n/language';
import { useAppStore } from '../../stores/appStore';
import type { ColorMode, FontSize } from '../../theme/theme';
import { Toggle } from './Toggle';
import { chooseLanguage, LANGUAGE_NAMES, selectedLanguageChoice, type LanguageChoice } from './language';

const COLOR_MODES: readonly ColorMode[] = ['light', 'auto', 'dark'];
const FONT_SIZES: readonly FontSize[] = ['small', 'medium', 'large'];

function segment(selected: boolean): string {
  return `flex-1 rounded-md border px-3 py-1.5 text-sm transition-colors ${
    selected
      ? 'border-accent bg-accent-subtle text-accent'
      : 'border-border text-text-secondary hover:bg-surface-raised hover:text-text-primary'
  }`;
}

export function AppearanceTab() {
  const { t, i18n } = useTranslation('settings');
  const colorMode = useAppStore((s) => s.colorMode);
  const fontSize = useAppStore((s) => s.fontSize);
  const badges = useAppStore((s) => s.showSearchReasonBadges);
  const { setColorMode, setFontSize, toggleSearchReasonBadges } = useAppStore.getState();
  // The stored choice lives outside React; a click re-renders through this.
  const [, bump] = useState(0);
  // A language whose texts could not be loaded: the window stays as it is and says so here.
  const [notLoaded, setNotLoaded] = useState<string | null>(null);
  const selected = selectedLanguageChoice(i18n.resolvedLanguage ?? i18n.language);
  const choose = (choice: LanguageChoice) => {
    setNotLoaded(null);
    chooseLanguage(choice).then(
      () => bump((n) => n + 1),
      (e: unknown) => {
        console.warn('[SettingsPage] could not load the texts of a language:', e);
        setNotLoaded(LANGUAGE_NAMES[choice === 'system' ? systemLanguage() : choice]);
      },
    );
  };
  const choices: { id: LanguageChoice; label: string }[] = [
    { id: 'system', label: t('appearance.language.systemResolved', { language: LANGUAGE_NAMES[systemLanguage()] }) },
    ...SUPPORTED_LANGUAGES.map((id) => ({ id, label: LANGUAGE_NAMES[id] })),
  ];

  return (
    <div className="max-w-2xl space-y-6" data-testid="appearance-tab">
      <header>
        <h2 className="text-xl font-semibold text-text-primary">{t('appearance.title')}</h2>
        <p className="mt-1 text-sm text-text-secondary">{t('appearance.description')}</p>
      </header>

      <section>
        <h3 className="mb-2 text-base font-medium text-text-primary">{t('appearance.colorMode.title')}</h3>
        <div className="flex gap-2">
          {COLOR_MODES.map((mode) => (
            <button key={mode} type="button" aria-pressed={colorMode === mode} className={segment(colorMode === mode)} onClick={() => setColorMode(mode)}>
              {t(`appearance.colorMode.${mode}`)}
            </button>
          ))}
        </div>
      </section>

      <section>
        <h3 className="mb-2 text-base font-medium text-text-primary">{t('appearance.fontSize.title')}</h3>
        <div className="flex gap-2">
          {FONT_SIZES.map((size) => (
            <button key={size} type="button" aria-pressed={fontSize === size} className={segment(fontSize === size)} onClick={() => setFontSize(size)}>
              {t(`appearance.fontSize.${size}`)}
            </button>
          ))}
        </div>
      </section>

      <section>
        <h3 className="mb-2 text-base font-medium text-text-primary">{t('appearance.language.title')}</h3>
        <div className="space-y-2" role="radiogroup" aria-label={t('appearance.language.title')}>
          {choices.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              role="radio"
              aria-checked={selected === id}
              data-testid={`language-${id}`}
              className={`block w-full text-left ${segment(selected === id)}`}
              onClick={() => choose(id)}
            >
              {label}
            </button>
          ))}
        </div>
        {notLoaded !== null && (
          <p role="alert" className="mt-2 text-xs text-status-red" data-testid="language-load-failed">
            {t('appearance.language.loadFailed', { language: notLoaded })}
          </p>
        )}
      </section>

      <hr className="border-border" />
      <section>
        <p className="mb-2 text-xs font-semibold uppercase tracking-wide text-text-tertiary">{t('appearance.aiChat')}</p>
        <div className="flex items-center justify-between gap-4">
          <div>
            <p className="text-base text-text-primary">{t('appearance.badges.label')}</p>
            <p className="text-sm text-text-secondary">{t('appearance.badges.description')}</p>
          </div>
          <Toggle on={badges} label={t('appearance.badges.ariaLabel')} onToggle={toggleSearchReasonBadges} />
        </div>
      </section>
    </div>
  );
}
