#include "app/app_settings.hpp"

#include <gtest/gtest.h>

namespace tovrin::app {
namespace {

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

INSTANTIATE_TEST_SUITE_P(
    ConfigJson, AppSettingsTest,
    ::testing::Values(
        SettingsCase{"dark_mode_string", R"({"colorMode":"dark"})", true, "en"},
        SettingsCase{"capital_dark_is_light", R"({"colorMode":"Dark","darkMode":true})", false, "en"},
        SettingsCase{"auto_is_light", R"({"colorMode":"auto","darkMode":true})", false, "en"},
        SettingsCase{"empty_mode_falls_to_flag", R"({"colorMode":"","darkMode":true})", true, "en"},
        SettingsCase{"flag_alone", R"({"darkMode":true})", true, "en"},
        SettingsCase{"flag_as_string", R"({"darkMode":"true"})", false, "en"},
        SettingsCase{"flag_as_number", R"({"darkMode":1})", false, "en"},
        SettingsCase{"mode_not_a_string", R"({"colorMode":7,"darkMode":true})", true, "en"},
        SettingsCase{"array_document", R"(["dark"])", false, "en"},
        SettingsCase{"not_json", "colorMode=dark", false, "en"},
        SettingsCase{"empty_file", "", false, "en"},
        SettingsCase{"trailing_garbage", R"({"colorMode":"dark"} x)", false, "en"},
        SettingsCase{"language_kept_as_found", R"({"language":"zh-Hant-HK"})", false, "zh-Hant-HK"},
        SettingsCase{"empty_language_kept", R"({"language":""})", false, ""},
        SettingsCase{"numeric_language_ignored", R"({"language":5})", false, "en"},
        SettingsCase{"invalid_utf8", "{\"language\":\"\xff\xfe\",\"colorMode\":\"dark\"}", false,
                     "en"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrin::app
