#include "server/owned_process.hpp"

#include "app/app_state.hpp"
#include "platform/process.hpp"
#include "server/instance_id.hpp"
#include "server/start_backend.hpp"

namespace tovrin::server {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLlamaProgram = "llama-server";
constexpr const char* kInstanceVar = "TOVRIN_INSTANCE_ID";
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

// This shell's instance id in its environment, or in an ancestor's.
bool carries_our_instance(const platform::ProcessInfo& p) {
  const auto ours = instance_id();
  pid_t pid = p.pid;
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    if (platform::process_env_value(pid, kInstanceVar) == ours) return true;
    const auto up = platform::inspect_process(pid);
    if (!up) return false;
    pid = up->ppid;
  }
  return false;
}

OwnershipProof refuse(std::string why) { return {false, std::move(why)}; }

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
  if (!carries_our_instance(*info)) return refuse("it was not started for this shell");
  if (file_written && info->started && *info->started > *file_written + kStartTimeSlack) {
    return refuse("it started after the file was written");
  }
  return {true, {}};
}

}  // namespace tovrin::server
