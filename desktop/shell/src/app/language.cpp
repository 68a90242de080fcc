#include "app/language.hpp"

#include "app/app_settings.hpp"
#include "app/app_state.hpp"
#include "platform/locale.hpp"

namespace tovrin::app {
namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::string normalize_language(const std::string& tag) {
  if (tag == "system") {
    for (const auto& entry : platform::preferred_ui_languages()) {
      if (entry.empty() || entry == "system") continue;  // never recurse on itself
      return normalize_language(entry);
    }
    return "en";
  }
  if (starts_with(tag, "zh-Hans")) return "zh-CN";
  if (starts_with(tag, "zh-CN")) return "zh-CN";
  if (starts_with(tag, "zh-Hant")) return "zh-TW";
  if (starts_with(tag, "zh-TW") || starts_with(tag, "zh-HK") || starts_with(tag, "zh-MO")) return "zh-TW";
  if (starts_with(tag, "zh")) return "zh-CN";
  return "en";
}

std::string current_language() {
  if (auto lang = read_config_language(data_dir())) return normalize_language(*lang);
  std::lock_guard g(STARTUP_LANGUAGE().lock);
  if (STARTUP_LANGUAGE().language) return *STARTUP_LANGUAGE().language;
  return "en";
}

}  // namespace tovrin::app
