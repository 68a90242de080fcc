// Starting the local sync server: its program, environment and server log.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::server {

inline constexpr const char* kServerProgramName = "tovrin-sync-server";
inline constexpr const char* kServerScriptName = "tovrin-sync-server.js";

inline constexpr const char* kAppSupportVar = "TOVRIN_APP_SUPPORT";

// The data folder as the server is told it (TOVRIN_APP_SUPPORT); nothing
// before start-up has stored the application handle.
std::optional<std::filesystem::path> app_support_folder();

// The variables the server gets on top of the shell's environment.
std::vector<std::pair<std::string, std::string>> backend_environment();

// Starts the local sync server; failures are recorded in LAST_START_ERROR.
void start_backend();
// The start-up's start, off the loop: `prepare` (what the server needs first) and
// the start run under the restart lock, as a restart would, and no server is
// started once a quit has begun.
void first_start_backend(const std::function<void()>& prepare);

}  // namespace tovrin::server
