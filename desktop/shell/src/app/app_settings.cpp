/*
 * Reads config.json from a data folder into AppSettings. read_whole loads the bytes,
 * parse_object_text parses them without throwing on syntax errors, and parse_app_settings picks
 * out the theme and language. Every failure falls back to the AppSettings defaults rather than an
 * error. read_config_language reads the file anew and keeps only the raw language string.
 */
#include "app/app_settings.hpp"

#include <fstream>
#include <sstream>

namespace tovrin::app {
namespace {

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // bad() catches a failed read. An empty file still yields an empty string, which then fails to
  // parse and so gives the defaults.
  if (in.bad()) return std::nullopt;
  return ss.str();
}

std::optional<nlohmann::ordered_json> parse_object_text(const std::string& text) {
  // nlohmann rejects invalid UTF-8 inside strings with an exception.
  auto doc = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace

AppSettings parse_app_settings(const std::string& text) {
  AppSettings s;
  std::optional<nlohmann::ordered_json> doc;
  // The try catches the exceptions the parser still throws with exceptions turned off, such as for
  // invalid UTF-8; any of them gives the defaults.
  try {
    doc = parse_object_text(text);
  } catch (...) {
    doc.reset();
  }
  if (!doc) return s;
  if (!doc->is_object()) return s;  // a non-object yields no keys
  auto color = doc->find("colorMode");
  // A non-empty colorMode decides alone: "dark" gives dark, and any other string gives light.
  // darkMode is consulted only when colorMode is missing, not a string or empty, and anything but
  // true there gives light.
  if (color != doc->end() && color->is_string() && !color->get_ref<const std::string&>().empty()) {
    s.dark = color->get_ref<const std::string&>() == "dark";
  } else {
    auto dark = doc->find("darkMode");
    s.dark = dark != doc->end() && dark->is_boolean() && dark->get<bool>();
  }
  auto lang = doc->find("language");
  if (lang != doc->end() && lang->is_string()) s.language_tag = lang->get<std::string>();
  return s;
}

AppSettings read_app_settings(const std::filesystem::path& data_folder) {
  auto text = read_whole(data_folder / "config.json");
  if (!text) return {};
  return parse_app_settings(*text);
}

std::optional<std::string> read_config_language(const std::filesystem::path& data_folder) {
  auto text = read_whole(data_folder / "config.json");
  if (!text) return std::nullopt;
  try {
    auto doc = parse_object_text(*text);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto lang = doc->find("language");
    if (lang == doc->end() || !lang->is_string()) return std::nullopt;
    return lang->get<std::string>();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tovrin::app
