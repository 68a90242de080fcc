#include "platform/os_error.hpp"

#include <gtest/gtest.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tovrin::platform {
namespace {

// The shell sets LANGUAGE to its start-up language, so in a Chinese start the
// system's error texts are Chinese; the English lines they end stay English.
TEST(OsErrorText, EnglishWhateverTheProcessLocale) {
  struct Case {
    int errnum;
    const char* want;
  };
  const Case cases[] = {
      {ENOSPC, "No space left on device (os error 28)"},
      {EACCES, "Permission denied (os error 13)"},
      {ENOENT, "No such file or directory (os error 2)"},
  };
  for (const char* language : {"zh_CN", "zh_TW"}) {
    SCOPED_TRACE(language);
    ::setenv("LANGUAGE", language, 1);
    ASSERT_NE(::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    if (std::string(std::strerror(ENOSPC)) == "No space left on device") {
      ::setlocale(LC_ALL, "C");
      ::unsetenv("LANGUAGE");
      GTEST_SKIP() << "the system's own translations are not installed";
    }
    for (const auto& c : cases) {
      EXPECT_EQ(os_error_text(c.errnum), c.want);
      EXPECT_EQ(os_error_text(std::error_code(c.errnum, std::generic_category())), c.want);
    }
    ::setlocale(LC_ALL, "C");
    ::unsetenv("LANGUAGE");
  }
}

}  // namespace
}  // namespace tovrin::platform
