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
      {"zh-Hans", "zh-CN"},    {"zh-Hans-SG", "zh-CN"}, {"zh-CN", "zh-CN"}, {"zh-Hant", "zh-TW"},
      {"zh-Hant-HK", "zh-TW"}, {"zh-TW", "zh-TW"},      {"zh-HK", "zh-TW"}, {"zh-MO", "zh-TW"},
      {"zh-SG", "zh-CN"},      {"zh", "zh-CN"},         {"zh-tw", "zh-CN"}, {"ZH-TW", "en"},
      {"en-GB", "en"},         {"fr-FR", "en"},         {"", "en"},         {"zhuang", "zh-CN"},
  };
  for (const auto& [tag, want] : cases) EXPECT_EQ(normalize_language(tag), want) << tag;
}

// gettext's order over the session's settings: the first LANGUAGE entry the app
// has, then the locale (LC_ALL, LC_MESSAGES, LANG).
TEST(SessionLanguage, FollowsTheLocaleSettingsInGettextOrder) {
  struct Case {
    platform::LocaleSettings settings;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    const char* want;
  };
  const Case cases[] = {
      {{"", "", "", "zh_TW.UTF-8"}, "zh-TW"},
      {{"", "", "", "zh_SG.UTF-8"}, "zh-CN"},
      {{"", "", "", "de_DE.UTF-8"}, "en"},
      {{"", "", "zh_HK.UTF-8", "en_US.UTF-8"}, "zh-TW"},
      {{"", "zh_CN.UTF-8", "en_US.UTF-8", ""}, "zh-CN"},
      {{"zh_TW:en", "", "", "en_US.UTF-8"}, "zh-TW"},
      // Entries the app does not have are passed over, not taken as English.
      {{"fr:zh_CN", "", "", "en_US.UTF-8"}, "zh-CN"},
      {{"fr_FR:de::zh_TW.UTF-8@x", "", "", "en_US.UTF-8"}, "zh-TW"},
      {{"fr:en_GB:zh_CN", "", "", "zh_TW.UTF-8"}, "en"},
      // None of them: the locale's own language.
      {{"fr:de", "", "", "zh_CN.UTF-8"}, "zh-CN"},
      {{"fr:de", "", "", "en_US.UTF-8"}, "en"},
      {{"zh", "", "", "en_US.UTF-8"}, "zh-CN"},
      // LANGUAGE counts only when a locale other than C is set; C.UTF-8 is
      // another locale to gettext (its toolkit texts follow LANGUAGE there).
      {{"zh_TW", "", "", ""}, "en"},
      {{"zh_TW", "", "", "C"}, "en"},
      {{"zh_CN", "POSIX", "", "zh_TW.UTF-8"}, "en"},
      {{"zh_TW", "", "", "C.UTF-8"}, "zh-TW"},
      {{"fr:zh_CN", "C.utf8", "", ""}, "zh-CN"},
      {{"", "", "", "C"}, "en"},
      {{"", "", "", ""}, "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(language_from_preferences(platform::preferred_ui_languages(c.settings)), c.want)
        << "LANGUAGE=" << c.settings.language << " LC_ALL=" << c.settings.lc_all
        << " LC_MESSAGES=" << c.settings.lc_messages << " LANG=" << c.settings.lang;
  }
}

TEST(SessionLanguage, AppLanguageOfATag) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"en", "en"},         {"en-GB", "en"}, {"EN-us", "en"}, {"zh", "zh-CN"}, {"zh-HK", "zh-TW"},
      {"zh-Hant", "zh-TW"}, {"fr", {}},      {"eng", {}},     {"zhuang", {}},  {"", {}},
  };
  for (const auto& [tag, want] : cases) EXPECT_EQ(app_language_of(tag), want) << tag;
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
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The app sets LANGUAGE for its own windows (here the user's stored Chinese);
// "system" still means the session's English, not what the app wrote.
TEST(SessionLanguage, SystemIsTheSessionsLanguageAfterTheAppSetItsOwn) {
  EnvGuard g({{"LANG", "en_US.UTF-8"}});
  for (const auto& [lang, gettext] :
       {std::pair{"zh-CN", "zh_CN"}, {"zh-TW", "zh_TW"}, {"en", "en"}}) {
    platform::use_ui_language(lang);
    EXPECT_STREQ(getenv("LANGUAGE"), gettext) << "the toolkit follows the app's language";
    EXPECT_EQ(normalize_language("system"), "en") << lang;
    EXPECT_EQ(session_language(), "en") << lang;
  }
}

// The start sets LANGUAGE while it has one thread; setting it again to the same
// value later leaves the environment untouched (a setenv then races the
// toolkit's threads reading it), and a different value still takes effect.
TEST(SessionLanguage, AnUnchangedLanguageLeavesTheEnvironmentAlone) {
  EnvGuard g({{"LANG", "en_US.UTF-8"}});
  EXPECT_TRUE(platform::use_ui_language("zh-CN"));
  EXPECT_FALSE(platform::use_ui_language("zh-CN")) << "set again to the same value";
  EXPECT_STREQ(getenv("LANGUAGE"), "zh_CN");
  EXPECT_TRUE(platform::use_ui_language("zh-TW"));
  EXPECT_STREQ(getenv("LANGUAGE"), "zh_TW");
}

// Resolved once at start: a later change of the environment changes nothing.
TEST(SessionLanguage, IsRememberedAtStart) {
  {
    EnvGuard g({{"LANG", "zh_TW.UTF-8"}});
    remember_session_language();
  }
  EnvGuard later({{"LANG", "zh_CN.UTF-8"}});
  EXPECT_EQ(session_language(), "zh-TW");
  EXPECT_EQ(normalize_language("system"), "zh-TW");
  std::lock_guard g(SESSION_LANGUAGE().lock);
  SESSION_LANGUAGE().language.reset();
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
  // "System default" after a Chinese start on an English session: English.
  {
    std::lock_guard g(SESSION_LANGUAGE().lock);
    SESSION_LANGUAGE().language = "en";
  }
  std::ofstream(config) << R"({"language":"system"})";
  EXPECT_EQ(current_language(), "en");
  {
    std::lock_guard g(SESSION_LANGUAGE().lock);
    SESSION_LANGUAGE().language.reset();
  }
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
