// The guard that ends the server's tree when the shell ends without its quit
// (killed, crashed): the shell holds one end of a pipe for its whole life, and
// the guard, a small program beside the shell, sees the other end close. A
// guard that ends while the shell runs is replaced.
#pragma once

#include <chrono>
#include <optional>

#include "platform/process.hpp"

namespace tovrin::server {

inline constexpr const char* kGuardProgramName = "tovrin-sync-guard";
inline constexpr const char* kInstanceVar = "TOVRIN_INSTANCE_ID";
// The guard's own variable for the instance id it watches over: not on its
// command line, which every user can read, and not the server's variable, so
// the shell's own search for what carries its id never finds the guard.
inline constexpr const char* kGuardValueVar = "TOVRIN_GUARD_INSTANCE_ID";

// A guard that lived at least this long is replaced at once; one that ended
// sooner waits before its replacement, twice as long each time, at most
// kGuardRestartMaxDelay.
inline constexpr std::chrono::seconds kGuardSteadyLife{60};
inline constexpr std::chrono::seconds kGuardRestartMaxDelay{60};
// The wait before the next guard after `short_lives` guards in a row that
// each ended within kGuardSteadyLife (0 for the first).
std::chrono::milliseconds guard_restart_delay(unsigned short_lives);

// Starts the guard for this shell's instance id, and a thread that starts a
// new one each time it ends while the shell runs; call before the first
// server start. Without it (the program missing, say) the line in the log
// says so and start-up goes on: the next start ends what a crash left.
// Answers the guard's pid.
std::optional<pid_t> start_server_guard();

// The guard that runs now; nothing once the watch has ended (quit) or when
// there is none.
std::optional<pid_t> server_guard_pid();

}  // namespace tovrin::server
