import { sendConfig } from '../../api/serverConfig';
import { loadPageTexts, switchLanguage } from '../../i18n';
import { LANGUAGE_STORAGE_KEY, storedLanguage, systemLanguage, type Language } from '../../i18n/language';

// The same in every interface language.
export const LANGUAGE_NAMES: Record<Language, string> = {
  en: 'English',
  'zh-CN': '简体中文',
  'zh-TW': '繁體中文',
};

export type LanguageChoice = Language | 'system';

/** Which choice the Appearance tab shows as selected. */
export function selectedLanguageChoice(current: string): LanguageChoice | null {
  const stored = storedLanguage();
  if (stored === undefined) return 'system';
  return stored === current ? stored : null;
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
