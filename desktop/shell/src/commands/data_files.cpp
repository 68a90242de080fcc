/*
 * Reads the data folder's session-token and port files anew on each call, reporting success with
 * the value or an error sentence naming the file.
 */
#include "commands/data_files.hpp"

#include "app/app_state.hpp"
#include "server/data_files.hpp"

namespace tovrin::commands {

TokenRead read_session_token() {
  const auto path = app::data_dir() / ".session_token";
  const auto file = server::read_text_file(path);
  if (!file.text) {
    return {false, {}, "Cannot read token at " + path.string() + ": " + file.error};
  }
  // Surrounding whitespace such as a trailing newline is trimmed.
  return {true, std::string(server::trim_whitespace(*file.text)), {}};
}

PortRead read_backend_port() {
  const auto path = app::data_dir() / ".port";
  const auto file = server::read_text_file(path);
  if (!file.text) {
    // A missing or blank .port file means the default port; only unreadable or unparsable content
    // is an error.
    if (file.not_found) return {true, kDefaultBackendPort, {}};
    return {false, 0, "Cannot read .port at " + path.string() + ": " + file.error};
  }
  const auto trimmed = server::trim_whitespace(*file.text);
  if (trimmed.empty()) return {true, kDefaultBackendPort, {}};
  std::string reason;
  const auto port = server::parse_port(trimmed, &reason);
  if (!port) return {false, 0, "Invalid port value in .port file: " + reason};
  return {true, *port, {}};
}

}  // namespace tovrin::commands
