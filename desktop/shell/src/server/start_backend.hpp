// Starting the local sync server: its program, environment and server log.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::server {

inline constexpr const char* kServerProgramName = "tovrin-sync-server";
inline constexpr const char* kServerScriptName = "tovrin-sync-server.js";

// The variables the server gets on top of the shell's environment.
std::vector<std::pair<std::string, std::string>> backend_environment();

}  // namespace tovrin::server
