#include "platform/os_error.hpp"

#include <locale.h>

#include <cerrno>
#include <cstring>

namespace tovrin::platform {

namespace {

// The texts these reasons join are English. The process locale follows the
// session (and the shell's LANGUAGE), so the system's text would come in
// another language in the middle of an English line: it is read in "C".
locale_t english_messages() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

std::string os_error_text(int errnum) {
  const std::string number = " (os error " + std::to_string(errnum) + ")";
  if (const locale_t c = english_messages()) return std::string(strerror_l(errnum, c)) + number;
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return std::string(msg) + number;
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace tovrin::platform
