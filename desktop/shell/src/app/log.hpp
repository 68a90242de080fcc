// Diagnostic lines on standard error. A failed write is ignored.
#pragma once

#include <string_view>

namespace tovrin::app {

// The shell's general tag for lines without a tag of their own.
inline constexpr std::string_view kLogTag = "[tovrin]";

// Writes "{tag} {message}\n" in one write.
void log_line(std::string_view tag, std::string_view message);
// Writes "[tovrin] {message}\n".
void log(std::string_view message);

}  // namespace tovrin::app
