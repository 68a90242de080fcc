// config.json in the data folder, as the shell reads it (it never writes it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "webview/webview.hpp"

namespace tovrin::app {

inline constexpr webview::Color kDarkBackground{0x0F, 0x0F, 0x0F, 0xFF};
inline constexpr webview::Color kLightBackground{0xEC, 0xEA, 0xE4, 0xFF};

struct AppSettings {
  bool dark = false;
  // As found, not normalised; without a choice the system's language, as the
  // interface takes it.
  std::string language_tag = "system";
};

// From the file's text; anything unreadable gives light and the system language.
AppSettings parse_app_settings(const std::string& text);
AppSettings read_app_settings(const std::filesystem::path& data_folder);

// The `language` string of config.json, when the file reads and holds one.
std::optional<std::string> read_config_language(const std::filesystem::path& data_folder);

}  // namespace tovrin::app
