import { sendConfig } from '../../api/serverConfig';
import { loadPageTexts, switchLanguage } from '../../i18n';
import { isSupportedLanguage, LANGUAGE_STORAGE_KEY, storedLanguage, systemLanguage, type Language } from '../../i18n/language';

// The same in every interface language.
export const LANGUAGE_NAMES: Record<Language, string> = {
  en: 'English',
  'zh-CN': '简体中文',
  'zh-TW': '繁體中文',
};

export type LanguageChoice = Language | 'system';

/** Which choice the Appearance tab shows as selected: what the window shows. */
export function selectedLanguageChoice(current: string): LanguageChoice | null {
  const stored = storedLanguage();
  if (stored !== undefined) return stored === current ? stored : null;
  // Nothing chosen here, but the shell may hold a choice of its own (its
  // config file) that the window started from.
  if (current === systemLanguage()) return 'system';
  return isSupportedLanguage(current) ? current : null;
}

/**
 * Applies and remembers a choice; "system" forgets the stored one. Rejects, choosing
 * nothing, when the language's texts cannot be loaded.
 */
export async function chooseLanguage(choice: LanguageChoice): Promise<void> {
  const language = choice === 'system' ? systemLanguage() : choice;
  await loadPageTexts(language);
  try {
    if (choice === 'system') window.localStorage.removeItem(LANGUAGE_STORAGE_KEY);
    else window.localStorage.setItem(LANGUAGE_STORAGE_KEY, choice);
  } catch (e) {
    console.warn('[SettingsPage] could not store the language choice:', e);
  }
  sendConfig({ language: choice });
  await switchLanguage(language);
}
