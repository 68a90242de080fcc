// Ending the server's tree and the llama-server process, and the pid files
// the server leaves for that.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/process.hpp"

namespace tovrin::server {

inline constexpr const char* kServerPidFileName = ".server.pid";
inline constexpr const char* kLlamaPidFileName = ".llama-server.pid";

// How long a tree gets between SIGTERM and SIGKILL, and how long we wait for
// a killed child to be gone before going on without it.
inline constexpr std::chrono::milliseconds kKillGrace{3000};
inline constexpr std::chrono::milliseconds kKilledWaitLimit{2000};

enum class PidFileState { Unreadable, Invalid, Pid };
struct PidFile {
  PidFileState state = PidFileState::Unreadable;
  std::int32_t pid = 0;
  std::optional<std::chrono::system_clock::time_point> written;  // last modification
};
// Reads a pid file: UTF-8, trimmed, a signed 32-bit decimal number.
PidFile read_pid_file(const std::filesystem::path& path);

// Ends the child's whole tree, then waits (bounded) for the child itself. A
// child that has already ended still has what is left of its group ended (a
// helper that holds its port, say): that group is ours, we made it.
void kill_child_tree(platform::Child& child);

// Deletes .server.pid when it names `pid`, a server we have just stopped.
void forget_server_pid_file(pid_t pid);

// Ends the llama-server process named by .llama-server.pid (one process, not
// a tree) and deletes the file. A pid that is not proven ours is left alone.
void stop_llama_server();

// On quit without a held child: ends the tree named by .server.pid, when it
// is proven ours.
void stop_server_from_pid_file();

// After the server's tree and llama-server are stopped (quit, Restart): ends,
// with their trees, what else still carries this shell's instance id, such as
// a helper that left the server's session and lost its parent. Each is logged.
// The guard does the same when the shell dies without a quit.
void end_what_carries_our_instance();

// Before a start: ends the servers (with their trees) and llama-servers that
// an earlier run of this installation left running for this data folder
// after its shell died, and what else carries that run's instance id there,
// so the new server finds its port free. Each is logged.
void end_leftovers_of_earlier_runs();

}  // namespace tovrin::server
