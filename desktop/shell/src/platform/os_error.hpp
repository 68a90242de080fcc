// System error texts in the one shape every native message uses:
// the system's message in English, then "(os error N)".
#pragma once

#include <string>
#include <system_error>

namespace tovrin::platform {

// "No such file or directory (os error 2)"
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);
// The text for the calling thread's current errno.
std::string last_os_error_text();

}  // namespace tovrin::platform
