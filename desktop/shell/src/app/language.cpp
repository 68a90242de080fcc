/*
 * Maps language tags onto the app's three languages and decides which one applies. The session
 * language comes from the platform's preferred languages, and the current choice comes from
 * config.json or the start-up slot. remember_session_language caches the session language in
 * SESSION_LANGUAGE; until it runs, each call resolves it again.
 */
#include "app/language.hpp"

#include "app/app_settings.hpp"
#include "app/app_state.hpp"
#include "platform/locale.hpp"

namespace tovrin::app {
namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The tag's first part, lower-cased: "zh" of "zh-Hant-TW".
std::string primary_subtag(const std::string& tag) {
  // With no hyphen, find returns npos and substr keeps the whole tag, so "EN" gives "en".
  std::string out = tag.substr(0, tag.find('-'));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string resolve_session_language() {
  return language_from_preferences(platform::preferred_ui_languages());
}

}  // namespace

std::string normalize_language(const std::string& tag) {
  if (tag == "system") return session_language();
  // Script subtags are checked before regions, and any other tag starting with "zh", such as
  // "zh-SG", becomes zh-CN. Every other tag except "system" becomes "en".
  if (starts_with(tag, "zh-Hans")) return "zh-CN";
  if (starts_with(tag, "zh-CN")) return "zh-CN";
  if (starts_with(tag, "zh-Hant")) return "zh-TW";
  if (starts_with(tag, "zh-TW") || starts_with(tag, "zh-HK") || starts_with(tag, "zh-MO"))
    return "zh-TW";
  if (starts_with(tag, "zh")) return "zh-CN";
  return "en";
}

std::optional<std::string> app_language_of(const std::string& tag) {
  const std::string primary = primary_subtag(tag);
  if (primary == "en") return "en";
  if (primary == "zh") return normalize_language(tag);
  return std::nullopt;
}

std::string language_from_preferences(const std::vector<std::string>& preferred) {
  for (const auto& tag : preferred) {
    if (auto language = app_language_of(tag)) return *language;
  }
  return "en";
}

void remember_session_language() {
  std::string language = resolve_session_language();
  std::lock_guard g(SESSION_LANGUAGE().lock);
  SESSION_LANGUAGE().language = std::move(language);
}

std::string session_language() {
  {
    std::lock_guard g(SESSION_LANGUAGE().lock);
    if (SESSION_LANGUAGE().language) return *SESSION_LANGUAGE().language;
  }
  return resolve_session_language();
}

std::string current_language() {
  // config.json is read on every call, so a language saved after start takes effect at once. Only
  // a missing or unreadable language falls back to the start-up slot.
  if (auto lang = read_config_language(data_dir())) return normalize_language(*lang);
  std::lock_guard g(STARTUP_LANGUAGE().lock);
  if (STARTUP_LANGUAGE().language) return *STARTUP_LANGUAGE().language;
  return "en";
}

}  // namespace tovrin::app
