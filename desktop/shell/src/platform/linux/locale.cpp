#include "platform/locale.hpp"

#include <cstdlib>

namespace tovrin::platform {

std::string posix_locale_to_tag(const std::string& locale) {
  std::string s = locale;
  if (auto at = s.find('@'); at != std::string::npos) s.erase(at);
  if (auto dot = s.find('.'); dot != std::string::npos) s.erase(dot);
  if (s == "C" || s == "POSIX") return {};
  for (char& c : s) {
    if (c == '_') c = '-';
  }
  return s;
}

namespace {
// Written once, before any thread starts; read by every later spawn.
InheritedLanguage& inherited() {
  static InheritedLanguage v;
  return v;
}
}  // namespace

std::vector<std::string> preferred_ui_languages(const LocaleSettings& settings) {
  std::vector<std::string> out;
  const std::string& effective = !settings.lc_all.empty()        ? settings.lc_all
                                 : !settings.lc_messages.empty() ? settings.lc_messages
                                                                 : settings.lang;
  // LANGUAGE is honoured unless the locale is C (as gettext does: only the
  // names "C" and "POSIX" count as C there; C.UTF-8 is a locale of its own).
  const std::string& language = settings.language;
  const bool c_locale = effective.empty() || effective == "C" || effective == "POSIX";
  if (!language.empty() && !c_locale) {
    std::size_t start = 0;
    while (start <= language.size()) {
      auto end = language.find(':', start);
      if (end == std::string::npos) end = language.size();
      std::string tag = posix_locale_to_tag(language.substr(start, end - start));
      if (!tag.empty()) out.push_back(tag);
      start = end + 1;
    }
  }
  if (std::string tag = posix_locale_to_tag(effective); !tag.empty()) out.push_back(tag);
  return out;
}

std::vector<std::string> preferred_ui_languages() {
  auto env = [](const char* n) -> std::string {
    const char* v = std::getenv(n);
    return v ? std::string(v) : std::string();
  };
  // The session's LANGUAGE, never the one the app set for its own windows.
  return preferred_ui_languages(
      {inherited().changed ? inherited().value.value_or(std::string()) : env("LANGUAGE"),
       env("LC_ALL"), env("LC_MESSAGES"), env("LANG")});
}

std::string gettext_language(const std::string& language) {
  if (language == "zh-CN") return "zh_CN";
  if (language == "zh-TW") return "zh_TW";
  return "en";
}

InheritedLanguage inherited_language() { return inherited(); }

bool use_ui_language(const std::string& language) {
  if (!inherited().changed) {
    const char* before = std::getenv("LANGUAGE");
    inherited().changed = true;
    if (before != nullptr) inherited().value = before;
  }
  // gettext (and so GTK) takes LANGUAGE first; the locale itself is left alone,
  // so dates and numbers stay the user's.
  const std::string wanted = gettext_language(language);
  const char* now = std::getenv("LANGUAGE");
  // Unchanged, the environment is left alone: once the toolkit's threads run, a
  // setenv races their reads of it.
  if (now != nullptr && wanted == now) return false;
  setenv("LANGUAGE", wanted.c_str(), 1);
  return true;
}

}  // namespace tovrin::platform
