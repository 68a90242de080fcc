// The user's preferred interface languages, most preferred first, as
// BCP 47-like tags ("zh-Hant-TW", "de-DE"). Linux: LANGUAGE (a colon list),
// then LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX" name no language. The
// session's settings: LANGUAGE as it was before use_ui_language changed it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovrin::platform {

std::vector<std::string> preferred_ui_languages();

// The settings the list is made from; empty for unset.
struct LocaleSettings {
  std::string language;  // LANGUAGE
  std::string lc_all;
  std::string lc_messages;
  std::string lang;
};
std::vector<std::string> preferred_ui_languages(const LocaleSettings& settings);

// Makes the toolkit's own texts (the file chooser's Recent, Home, Name…) speak
// `language` ("en", "zh-CN", "zh-TW"). Call before the toolkit starts and before
// any thread: it sets the process environment, which children inherit. Called
// again with the language already set, it leaves the environment alone (and
// answers false), so a later call with the same language is safe.
bool use_ui_language(const std::string& language);

// LANGUAGE as the session had it before use_ui_language changed it: the programs
// the app starts (an editor, the default player) get it back, so they speak the
// user's language rather than the app's. `value` is empty when it was unset.
struct InheritedLanguage {
  bool changed = false;
  std::optional<std::string> value;
};
InheritedLanguage inherited_language();

// The value of LANGUAGE that gives `language`'s messages: "zh_CN", "zh_TW", "en".
std::string gettext_language(const std::string& language);

// "zh_TW.UTF-8@euro" -> "zh-TW"; "sr_RS@latin" -> "sr-RS"; "C" -> "".
std::string posix_locale_to_tag(const std::string& locale);

}  // namespace tovrin::platform
