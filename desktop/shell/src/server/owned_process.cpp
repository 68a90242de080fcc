#include "server/owned_process.hpp"

#include <unistd.h>

#include <string_view>

#include "app/app_state.hpp"
#include "platform/process.hpp"
#include "server/instance_id.hpp"
#include "server/server_guard.hpp"
#include "server/start_backend.hpp"

namespace tovrin::server {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLlamaProgram = "llama-server";
// Start times come from boot time in whole seconds plus clock ticks.
constexpr std::chrono::seconds kStartTimeSlack{2};

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

bool is_our_server(const platform::ProcessInfo& p) {
  const auto folder = app::resources_folder();
  if (!folder) return false;
  const auto program = *folder / kServerProgramName;
  const auto script = *folder / kServerScriptName;
  if (p.exe && same_file(*p.exe, program)) return true;
  // A script server runs under its interpreter: the program or the script is
  // one of the first arguments.
  for (size_t i = 0; i < p.argv.size() && i < 3; ++i) {
    if (p.argv[i].empty()) continue;
    if (same_file(p.argv[i], program) || same_file(p.argv[i], script)) return true;
  }
  return false;
}

bool is_llama_server(const platform::ProcessInfo& p) {
  if (p.exe && p.exe->filename() == kLlamaProgram) return true;
  return !p.argv.empty() && fs::path(p.argv[0]).filename() == kLlamaProgram;
}

enum class Carries { No, Itself, Ancestor };

// This shell's instance id in its environment, or in an ancestor's.
Carries carries_our_instance(const platform::ProcessInfo& p) {
  const auto ours = instance_id();
  pid_t pid = p.pid;
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    if (platform::process_env_value(pid, kInstanceVar) == ours) {
      return depth == 0 ? Carries::Itself : Carries::Ancestor;
    }
    const auto up = platform::inspect_process(pid);
    if (!up) return Carries::No;
    pid = up->ppid;
  }
  return Carries::No;
}

OwnershipProof refuse(std::string why) { return {false, std::move(why)}; }

// The running program's file; a rebuilt program shows as "… (deleted)".
std::string program_path(const std::filesystem::path& exe) {
  std::string text = exe.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
    text.resize(text.size() - kDeleted.size());
  }
  return text;
}

// The shell that `instance` names still runs our program (a pid reused by
// this very process does not count: its instance id is another).
bool shell_still_running(const std::string& instance) {
  const auto pid = shell_pid_of_instance(instance);
  if (!pid) return true;  // names no shell: nothing proves it gone
  if (*pid == ::getpid()) return false;
  const auto shell = platform::inspect_process(*pid);
  if (!shell) return false;
  if (!shell->exe) return true;  // unreadable: not provably someone else
  std::error_code ec;
  const auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return true;
  return same_file(*shell->exe, self) || program_path(*shell->exe) == program_path(self);
}

std::optional<std::string> refuse_leftover(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return std::nullopt;
}

}  // namespace

OwnershipProof prove_ours(pid_t pid, OwnedKind kind,
                          std::optional<std::chrono::system_clock::time_point> file_written) {
  if (pid <= 0) return refuse("not a process id");
  if (platform::is_self_or_ancestor(pid)) return refuse("it is this shell or one of its parents");
  const auto info = platform::inspect_process(pid);
  if (!info) return refuse("no such process is running");
  const bool program_ok = kind == OwnedKind::Server ? is_our_server(*info) : is_llama_server(*info);
  if (!program_ok) {
    return refuse(kind == OwnedKind::Server ? "it is not our server program"
                                            : "it is not a llama-server");
  }
  const auto carries = carries_our_instance(*info);
  if (carries == Carries::No) return refuse("it was not started for this shell");
  // The file's time is the wall clock's when written, the start is counted
  // from boot: a clock step between them makes the comparison lie. Our own
  // instance id in its environment already proves the process ours, whatever
  // took the pid since; only a process that merely descends from one needs
  // the times.
  if (carries == Carries::Ancestor && file_written && info->started &&
      *info->started > *file_written + kStartTimeSlack) {
    return refuse("it started after the file was written");
  }
  return {true, {}};
}

std::optional<pid_t> shell_pid_of_instance(const std::string& instance) {
  const auto dash = instance.rfind('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 >= instance.size()) return std::nullopt;
  const auto is_hex = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  };
  const std::string_view text(instance);
  if (!is_hex(text.substr(0, dash)) || !is_hex(text.substr(dash + 1))) return std::nullopt;
  if (instance.size() - dash - 1 > 8) return std::nullopt;
  const auto pid = std::stoul(instance.substr(dash + 1), nullptr, 16);
  if (pid == 0 || pid > 0x7fffffffUL) return std::nullopt;
  return static_cast<pid_t>(pid);
}

std::optional<std::string> left_by_earlier_run(pid_t pid, const std::filesystem::path& app_support,
                                               std::string* why) {
  if (pid <= 0) return refuse_leftover(why, "not a process id");
  if (platform::is_self_or_ancestor(pid)) {
    return refuse_leftover(why, "it is this shell or one of its parents");
  }
  const auto info = platform::inspect_process(pid);
  if (!info) return refuse_leftover(why, "no such process is running");
  if (info->uid != ::getuid()) return refuse_leftover(why, "it is another user's");
  if (!is_our_server(*info) && !is_llama_server(*info)) {
    return refuse_leftover(why, "it is not our server program");
  }
  if (platform::process_env_value(pid, kAppSupportVar) != app_support.string()) {
    return refuse_leftover(why, "it serves another data folder");
  }
  const auto instance = platform::process_env_value(pid, kInstanceVar);
  if (!instance) return refuse_leftover(why, "it was started for no shell");
  if (*instance == instance_id()) return refuse_leftover(why, "it was started for this shell");
  if (shell_still_running(*instance))
    return refuse_leftover(why, "nothing shows that its shell has ended");
  return instance;
}

}  // namespace tovrin::server
