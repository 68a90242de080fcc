// Views are rendered here without the start that brings the pages' texts, and tests switch
// languages with i18n directly: bring every language's first.
import { loadPageTexts } from '../../src/i18n';
import { SUPPORTED_LANGUAGES } from '../../src/i18n/language';

await Promise.all(SUPPORTED_LANGUAGES.map(loadPageTexts));
