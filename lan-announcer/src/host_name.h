#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::announcer {

// Replaces every maximal invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The computer's own host name without any domain part, or nothing when it cannot be read.
std::optional<std::string> physical_dns_host_name();

// The `host` TXT value when given, else the computer's host name, else the empty text.
std::string host_label(const std::map<std::string, std::string>& txt,
                       const std::optional<std::string>& computer_name);

// "{label}.local."
std::string host_name_for(std::string_view label);

}  // namespace tovrin::announcer
