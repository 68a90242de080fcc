import { sendConfig } from '../../api/serverConfig';
import { createLatest } from '../../api/useRequest';
import { loadPageTexts, switchLanguage } from '../../i18n';
import { isSupportedLanguage, LANGUAGE_STORAGE_KEY, storedChoice, systemLanguage, type Language } from '../../i18n/language';

// The same in every interface language.
export const LANGUAGE_NAMES: Record<Language, string> = {
  en: 'English',
  'zh-CN': '简体中文',
  'zh-TW': '繁體中文',
};

export type LanguageChoice = Language | 'system';

/** Which choice the Appearance tab shows as selected: what the window shows. */
export function selectedLanguageChoice(current: string): LanguageChoice | null {
  const stored = storedChoice();
  if (stored === 'system') return current === systemLanguage() ? 'system' : null;
  if (stored !== undefined) return stored === current ? stored : null;
  // Nothing chosen here, but the shell may hold a choice of its own (its
  // config file) that the window started from.
  if (current === systemLanguage()) return 'system';
  return isSupportedLanguage(current) ? current : null;
}

// The texts of a language load before it is chosen: only the last choice made is applied.
const choices = createLatest('[SettingsPage] could not load the texts of a language:');

/**
 * Applies and remembers a choice, "system" too (the server learns it again at every start).
 * Rejects, choosing nothing, when the language's texts cannot be loaded; a choice made
 * after it while its texts load wins, and this one then does nothing.
 */
export async function chooseLanguage(choice: LanguageChoice): Promise<void> {
  const language = choice === 'system' ? systemLanguage() : choice;
  let failure: { error: unknown } | undefined;
  const newest = await choices.run(() => loadPageTexts(language), { fail: (_text, error) => (failure = { error }) });
  if (!newest) return;
  if (failure) throw failure.error;
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, choice);
  } catch (e) {
    console.warn('[SettingsPage] could not store the language choice:', e);
  }
  sendConfig({ language: choice });
  await switchLanguage(language);
}
