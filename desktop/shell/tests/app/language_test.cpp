#include "app/language.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/app_state.hpp"
#include "platform/locale.hpp"

namespace tovrin::app {
namespace {

TEST(NormalizeLanguage, MapsTagsToTheThreeLanguages) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh-Hans", "zh-CN"},     {"zh-Hans-SG", "zh-CN"}, {"zh-CN", "zh-CN"},  {"zh-Hant", "zh-TW"},
      {"zh-Hant-HK", "zh-TW"},  {"zh-TW", "zh-TW"},      {"zh-HK", "zh-TW"},  {"zh-MO", "zh-TW"},
      {"zh-SG", "zh-CN"},       {"zh", "zh-CN"},         {"zh-tw", "zh-CN"},  {"ZH-TW", "en"},
      {"en-GB", "en"},          {"fr-FR", "en"},         {"", "en"},          {"zhuang", "zh-CN"},
  };
  for (const auto& [tag, want] : cases) EXPECT_EQ(normalize_language(tag), want) << tag;
}

class EnvGuard {
 public:
  explicit EnvGuard(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const char* n : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = getenv(n);
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(n);
    }
    for (auto [n, v] : vars) setenv(n, v, 1);
  }
  ~EnvGuard() {
    for (auto& [n, v] : saved_) {
      if (v) setenv(n.c_str(), v->c_str(), 1);
      else unsetenv(n.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(NormalizeLanguage, SystemFollowsTheLocaleSettingsInOrder) {
  struct Case {
    std::initializer_list<std::pair<const char*, const char*>> env;
    const char* want;
  };
  const Case cases[] = {
      {{{"LANG", "zh_TW.UTF-8"}}, "zh-TW"},
      {{{"LANG", "de_DE.UTF-8"}}, "en"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_HK.UTF-8"}}, "zh-TW"},
      {{{"LC_MESSAGES", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, "zh-CN"},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_TW:en"}}, "zh-TW"},
      // LANGUAGE counts only when a locale is set at all.
      {{{"LANGUAGE", "zh_TW"}}, "en"},
      {{{"LANG", "C"}}, "en"},
      {{}, "en"},
  };
  for (const auto& c : cases) {
    EnvGuard g(c.env);
    EXPECT_EQ(normalize_language("system"), c.want);
  }
}

TEST(UseUiLanguage, TheToolkitAndALaterSystemLookUpAgreeWithTheResolvedLanguage) {
  for (const char* lang : {"en", "zh-CN", "zh-TW"}) {
    // A system whose LANGUAGE says otherwise than the resolved language.
    EnvGuard g({{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de_DE:fr"}});
    platform::use_ui_language(lang);
    EXPECT_STREQ(getenv("LANGUAGE"), platform::gettext_language(lang).c_str()) << lang;
    EXPECT_EQ(normalize_language("system"), lang) << lang;
  }
}

TEST(PosixLocale, BecomesATag) {
  EXPECT_EQ(platform::posix_locale_to_tag("zh_TW.UTF-8@euro"), "zh-TW");
  EXPECT_EQ(platform::posix_locale_to_tag("sr_RS@latin"), "sr-RS");
  EXPECT_EQ(platform::posix_locale_to_tag("POSIX"), "");
}

TEST(CurrentLanguage, RereadsConfigAndFallsBackToStartup) {
  auto home = std::filesystem::temp_directory_path() / ("tovrin-lang-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / "TovrinSyncAI");
  const char* old_home = getenv("HOME");
  std::string saved = old_home ? old_home : "";
  setenv("HOME", home.c_str(), 1);  // no handle stored: the profile folder is the data folder
  auto config = home / "TovrinSyncAI" / "config.json";

  {
    std::lock_guard g(STARTUP_LANGUAGE().lock);
    STARTUP_LANGUAGE().language = "zh-TW";
  }
  std::ofstream(config) << R"({"language":"zh-Hans"})";
  EXPECT_EQ(current_language(), "zh-CN");
  std::ofstream(config) << R"({"language":"en-GB"})";
  EXPECT_EQ(current_language(), "en");
  std::ofstream(config) << R"({"language":5})";
  EXPECT_EQ(current_language(), "zh-TW");
  std::filesystem::remove(config);
  EXPECT_EQ(current_language(), "zh-TW");
  {
    std::lock_guard g(STARTUP_LANGUAGE().lock);
    STARTUP_LANGUAGE().language.reset();
  }
  EXPECT_EQ(current_language(), "en");

  if (old_home) setenv("HOME", saved.c_str(), 1);
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace tovrin::app
