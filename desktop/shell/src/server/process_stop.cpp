/*
 * Stops the processes this shell started, and those a dead earlier run left behind. Pid files in
 * the data folder are read into PidFile, and prove_ours decides whether the pid in them may be
 * signalled; a refused pid is logged and its file removed. A held child is killed by tree and
 * waited for within a bound. Environment marks (the instance id and the data folder) find helpers
 * that left the tree.
 */
#include "server/process_stop.hpp"

#include <sys/stat.h>

#include <set>
#include <thread>

#include "app/app_state.hpp"
#include "app/log.hpp"
#include "app/server_files.hpp"
#include "server/backend_child.hpp"
#include "server/clock.hpp"
#include "server/instance_id.hpp"
#include "server/owned_process.hpp"
#include "server/server_guard.hpp"
#include "server/start_backend.hpp"

namespace tovrin::server {
namespace {

// A pause after llama-server is gone; it uses the shell clock, so a test clock can skip it.
constexpr std::chrono::milliseconds kLlamaSettle{400};

void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

// Waits, bounded, until a process that is not our child is gone.
void wait_gone(pid_t pid, std::chrono::milliseconds limit) {
  // This uses the real steady clock, not clock(): it polls a real process every 5 ms and gives up
  // at the limit even when the process still runs.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (platform::process_alive(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<std::chrono::system_clock::time_point> modified_at(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  // The file's modification seconds and nanoseconds become a system_clock time, which prove_ours
  // compares with the process start.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The pid in `path` when it is proven ours; otherwise the file goes and the
// log says why nothing was signalled.
std::optional<pid_t> proven_pid(const std::filesystem::path& path, const PidFile& file,
                                OwnedKind kind) {
  const auto proof = prove_ours(file.pid, kind, file.written);
  if (proof.ours) return file.pid;
  app::log("not stopping process " + std::to_string(file.pid) + " named by " +
           path.filename().string() + ": " + proof.refusal);
  // A file naming a pid that is not ours is removed, so later stops do not check it again.
  remove_quietly(path);
  return std::nullopt;
}

}  // namespace

PidFile read_pid_file(const std::filesystem::path& path) {
  const auto file = app::read_text_file(path);
  // An unreadable file keeps the default state, Unreadable with pid 0.
  if (!file.text) return {};
  auto pid = app::parse_pid(app::trim_whitespace(*file.text));
  if (!pid) return {PidFileState::Invalid, 0, {}};
  return {PidFileState::Pid, *pid, modified_at(path)};
}

void kill_child_tree(platform::Child& child) {
  if (!child.valid()) return;
  // A running child's whole tree gets SIGTERM, then SIGKILL after kKillGrace.
  if (!child.try_wait()) {
    platform::kill_process_tree(child.pid(), kKillGrace);
  } else if (child.group_leader()) {
    // Its unreaped zombie still holds the group id, so the group is ours.
    platform::kill_process_group(child.pid(), kKillGrace);
  }
  if (!child.wait_for(kKilledWaitLimit)) {
    // Still not gone after SIGKILL (stuck in the kernel): go on without it.
    child.kill(9);
    release_child(std::move(child));
  }
}

void stop_llama_server() {
  const auto path = app::data_dir() / kLlamaPidFileName;
  const auto file = read_pid_file(path);
  // An unreadable file stays on disk for a later try.
  if (file.state == PidFileState::Unreadable) return;
  if (file.state == PidFileState::Invalid || file.pid <= 0) {
    remove_quietly(path);
    return;
  }
  const auto pid = proven_pid(path, file, OwnedKind::LlamaServer);
  if (!pid) return;
  // The wait runs only when the signal was sent; once the pid is proven ours, the file is removed
  // either way.
  if (platform::kill_process(*pid)) wait_gone(*pid, kKilledWaitLimit);
  clock().sleep_for(kLlamaSettle);
  remove_quietly(path);
}

void forget_server_pid_file(pid_t pid) {
  const auto path = app::data_dir() / kServerPidFileName;
  const auto file = read_pid_file(path);
  // The file is removed only while it still names pid, so one a newer server has already rewritten
  // stays.
  if (file.state == PidFileState::Pid && file.pid == pid) remove_quietly(path);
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
  const auto pid = proven_pid(path, file, OwnedKind::Server);
  if (!pid) return;
  // Unlike llama-server, the whole tree is ended here.
  platform::kill_process_tree(*pid, kKillGrace);
  remove_quietly(path);
}

void end_what_carries_our_instance() {
  platform::end_processes_with_env(kInstanceVar, instance_id(), kKillGrace,
                                   [](const std::vector<pid_t>& left) {
                                     for (pid_t pid : left) {
                                       app::log("ending process " + std::to_string(pid) +
                                                " that this shell's server left outside its tree");
                                     }
                                   });
}

void end_leftovers_of_earlier_runs() {
  const auto support = app_support_folder();
  if (!support) return;
  // The sets drop instances and pids that are found more than once.
  std::set<std::string> instances;
  std::set<pid_t> ends;
  for (pid_t pid : platform::running_processes()) {
    if (auto instance = left_by_earlier_run(pid, *support)) {
      instances.insert(*instance);
      ends.insert(pid);
    }
  }
  // Helpers of those runs that left the server's tree carry the same marks.
  for (const auto& instance : instances) {
    for (pid_t pid : platform::processes_with_env(kInstanceVar, instance)) {
      // A carrier of an ended run's id counts only when it serves this same data folder.
      if (platform::process_env_value(pid, kAppSupportVar) == support->string()) ends.insert(pid);
    }
  }
  if (ends.empty()) return;
  for (pid_t pid : ends) {
    app::log("ending process " + std::to_string(pid) +
             " left running for this data folder by an earlier run whose shell has ended");
  }
  platform::kill_process_trees({ends.begin(), ends.end()}, kKillGrace);
}

}  // namespace tovrin::server
