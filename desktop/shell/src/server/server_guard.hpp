// The guard that ends the server's tree when the shell ends without its quit
// (killed, crashed): the shell holds one end of a pipe for its whole life, and
// the guard, a small program beside the shell, sees the other end close.
#pragma once

#include <optional>

#include "platform/process.hpp"

namespace tovrin::server {

inline constexpr const char* kGuardProgramName = "tovrin-sync-guard";
inline constexpr const char* kInstanceVar = "TOVRIN_INSTANCE_ID";

// Starts the guard for this shell's instance id; call before the first
// server start. Without it (the program missing, say) the line in the log
// says so and start-up goes on: the next start ends what a crash left.
// Answers the guard's pid.
std::optional<pid_t> start_server_guard();

}  // namespace tovrin::server
