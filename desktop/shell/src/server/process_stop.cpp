#include "server/process_stop.hpp"

#include <thread>

#include "app/app_state.hpp"
#include "server/backend_child.hpp"
#include "server/clock.hpp"
#include "app/server_files.hpp"

namespace tovrin::server {
namespace {

constexpr std::chrono::milliseconds kLlamaSettle{400};

void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

// Waits, bounded, until a process that is not our child is gone.
void wait_gone(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (platform::process_alive(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

PidFile read_pid_file(const std::filesystem::path& path) {
  const auto file = app::read_text_file(path);
  if (!file.text) return {};
  auto pid = app::parse_pid(app::trim_whitespace(*file.text));
  if (!pid) return {PidFileState::Invalid, 0};
  return {PidFileState::Pid, *pid};
}

void kill_child_tree(platform::Child& child) {
  if (!child.valid()) return;
  if (!child.try_wait()) platform::kill_process_tree(child.pid(), kKillGrace);
  if (!child.wait_for(kKilledWaitLimit)) {
    // Still not gone after SIGKILL (stuck in the kernel): go on without it.
    child.kill(9);
    release_child(std::move(child));
  }
}

void stop_llama_server() {
  const auto path = app::data_dir() / kLlamaPidFileName;
  const auto file = read_pid_file(path);
  if (file.state == PidFileState::Unreadable) return;
  if (file.state == PidFileState::Invalid || file.pid <= 0) {
    remove_quietly(path);
    return;
  }
  if (platform::kill_process(file.pid)) wait_gone(file.pid, kKilledWaitLimit);
  clock().sleep_for(kLlamaSettle);
  remove_quietly(path);
}

void stop_server_from_pid_file() {
  const auto path = app::data_dir() / kServerPidFileName;
  const auto file = read_pid_file(path);
  if (file.state == PidFileState::Unreadable) return;
  if (file.state == PidFileState::Invalid) {
    remove_quietly(path);
    return;
  }
  if (file.pid <= 0) return;
  platform::kill_process_tree(file.pid, kKillGrace);
  remove_quietly(path);
}

}  // namespace tovrin::server
