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
};
// Reads a pid file: UTF-8, trimmed, a signed 32-bit decimal number.
PidFile read_pid_file(const std::filesystem::path& path);

// Ends the child's whole tree, then waits (bounded) for the child itself.
void kill_child_tree(platform::Child& child);

// Ends the llama-server process named by .llama-server.pid (one process, not
// a tree) and deletes the file.
void stop_llama_server();

// On quit without a held child: ends the tree named by .server.pid.
void stop_server_from_pid_file();

}  // namespace tovrin::server
