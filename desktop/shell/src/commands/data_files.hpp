// The two readers of the server's data-folder files that the commands and
// the file resolver share. Read anew on every call.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tovrin::commands {

inline constexpr std::uint16_t kDefaultBackendPort = 7826;

struct TokenRead {
  bool ok = false;
  std::string token;  // trimmed; may be empty
  std::string error;  // "Cannot read token at {}: {}"
};
TokenRead read_session_token();

struct PortRead {
  bool ok = false;
  std::uint16_t port = 0;
  std::string error;  // "Cannot read .port at {}: {}" or "Invalid port value in .port file: {}"
};
PortRead read_backend_port();

}  // namespace tovrin::commands
