/*
 * Checks parse_app_settings against a table of config texts, comparing the dark flag and
 * language_tag it returns. Each SettingsCase pairs a raw text with the values expected back, and
 * the parameterised fixture runs one case at a time. Together the cases fix the rules. A colorMode
 * of exactly "dark" turns dark on. Other strings such as "Dark" or "auto" turn it off even when
 * darkMode is true. An empty or non-string colorMode hands the choice to darkMode, which counts
 * only as a JSON boolean. A text that is not one well-formed JSON object gives light and "system".
 */
#include "app/app_settings.hpp"

#include <gtest/gtest.h>

namespace tovrin::app {
namespace {

// One table row: name labels the generated test, text is the whole file content, and dark and
// language are the values parse_app_settings must return for it.
struct SettingsCase {
  const char* name;
  std::string text;
  bool dark;
  std::string language;
};

// Cases print by name, not as raw bytes.
inline void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class AppSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(AppSettingsTest, ReadsBackgroundAndLanguage) {
  const auto& c = GetParam();
  AppSettings s = parse_app_settings(c.text);
  EXPECT_EQ(s.dark, c.dark) << c.text;
  EXPECT_EQ(s.language_tag, c.language) << c.text;
}

// The last argument turns each case's name into its test name, so a failing run is reported under
// that name rather than an index.
INSTANTIATE_TEST_SUITE_P(
    ConfigJson, AppSettingsTest,
    ::testing::Values(
        SettingsCase{"dark_mode_string", R"({"colorMode":"dark"})", true, "system"},
        SettingsCase{"capital_dark_is_light", R"({"colorMode":"Dark","darkMode":true})", false,
                     "system"},
        SettingsCase{"auto_is_light", R"({"colorMode":"auto","darkMode":true})", false, "system"},
        SettingsCase{"empty_mode_falls_to_flag", R"({"colorMode":"","darkMode":true})", true,
                     "system"},
        SettingsCase{"flag_alone", R"({"darkMode":true})", true, "system"},
        SettingsCase{"flag_as_string", R"({"darkMode":"true"})", false, "system"},
        SettingsCase{"flag_as_number", R"({"darkMode":1})", false, "system"},
        SettingsCase{"mode_not_a_string", R"({"colorMode":7,"darkMode":true})", true, "system"},
        SettingsCase{"array_document", R"(["dark"])", false, "system"},
        SettingsCase{"not_json", "colorMode=dark", false, "system"},
        SettingsCase{"empty_file", "", false, "system"},
        SettingsCase{"trailing_garbage", R"({"colorMode":"dark"} x)", false, "system"},
        SettingsCase{"language_kept_as_found", R"({"language":"zh-Hant-HK"})", false, "zh-Hant-HK"},
        SettingsCase{"empty_language_kept", R"({"language":""})", false, ""},
        SettingsCase{"numeric_language_ignored", R"({"language":5})", false, "system"},
        SettingsCase{"invalid_utf8", "{\"language\":\"\xff\xfe\",\"colorMode\":\"dark\"}", false,
                     "system"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrin::app
