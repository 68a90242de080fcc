/*
 * Launches the sync server from the resources folder with extra environment variables and its own
 * process group. When a log path resolves, both output streams are piped into the server log by
 * two pump threads. Each failure is logged and stored as the last start error. The new child
 * replaces the one in BACKEND_CHILD under its lock, and first_start_backend wraps the start in the
 * restart lock and the QUITTING check.
 */
#include "server/start_backend.hpp"

#include <thread>

#include "app/app_state.hpp"
#include "app/log.hpp"
#include "platform/folders.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "server/backend_child.hpp"
#include "server/instance_id.hpp"
#include "server/process_stop.hpp"
#include "server/quit_flags.hpp"
#include "server/respawn_state.hpp"
#include "server/server_guard.hpp"
#include "server/server_log.hpp"

namespace tovrin::server {
namespace {

void fail(const std::string& message) {
  app::log(message);
  set_last_start_error(message);
}

// Follows symlinks, and a missing file and one whose status cannot be read both count as absent.
bool metadata_readable(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  return !ec && std::filesystem::exists(st);
}

}  // namespace

std::optional<std::filesystem::path> app_support_folder() {
  std::optional<std::filesystem::path> support;
  // Without a stored application handle no folder is found, so the environment below lacks the
  // support, cache and log variables.
  if (auto h = app::app_handle()) {
    support = h->app_local_data_dir();
    if (!support) support = h->app_data_dir();
  }
  return support;
}

std::vector<std::pair<std::string, std::string>> backend_environment() {
  std::vector<std::pair<std::string, std::string>> env;
  if (auto resources = app::resources_folder()) {
    env.emplace_back("TOVRIN_FFMPEG_RESOURCES_BIN", (*resources / "bin").string());
  }
  env.emplace_back(kInstanceVar, instance_id());
  if (const auto support = app_support_folder()) {
    env.emplace_back(kAppSupportVar, support->string());
    // The per-user cache lives in the XDG cache folder on this platform.
    if (auto cache = platform::cache_folder()) {
      env.emplace_back("TOVRIN_APP_CACHE", (*cache / app::kIdentifier).string());
    }
    if (auto logs = app::log_dir()) env.emplace_back("TOVRIN_APP_LOGS", logs->string());
  }
  return env;
}

void start_backend() {
  // Cleared first, so a start that succeeds leaves no earlier error behind.
  set_last_start_error(std::nullopt);

  const auto server_folder = app::resources_folder();
  if (!server_folder) {
    fail("Cannot find resource dir: the program's folder cannot be determined");
    return;
  }
  const auto program = *server_folder / kServerProgramName;
  if (!metadata_readable(program)) {
    fail("Server binary not found at " + program.string());
    return;
  }

  // A server a crashed shell left behind would hold the port the new one needs.
  end_leftovers_of_earlier_runs();

  const auto log = server_log_path();
  if (log) rotate_server_log(*log);

  platform::SpawnOptions options;
  options.program = program;
  options.cwd = *server_folder;
  options.env = backend_environment();
  // Its own group, so a restart or quit can end the server's whole tree.
  options.new_process_group = true;
  const auto script = *server_folder / kServerScriptName;
  // When the script exists it is the sole argument; otherwise the program runs with none.
  if (metadata_readable(script)) options.args.push_back(script.string());

  std::shared_ptr<ServerLogWriter> writer;
  if (!log) {
    // With no resolvable log path, the server shares the shell's standard streams.
    options.stdin_mode = options.stdout_mode = options.stderr_mode = platform::Stdio::Inherit;
  } else {
    const int fd = open_server_log(*log);
    if (fd < 0) {
      fail("Failed to start backend: " + platform::last_os_error_text());
      return;
    }
    writer = std::make_shared<ServerLogWriter>(fd);
    options.stdin_mode = platform::Stdio::Inherit;
    options.stdout_mode = options.stderr_mode = platform::Stdio::Pipe;
  }

  auto spawned = platform::spawn(options);
  if (!spawned.child) {
    fail("Failed to start backend: " + spawned.error);
    return;
  }
  platform::Child& child = *spawned.child;
  if (writer) {
    // Each pump holds its own copy of the writer, so the log stays open until both streams close,
    // long after this function returns.
    std::thread(pump_server_output, child.take_stdout(), writer).detach();
    std::thread(pump_server_output, child.take_stderr(), writer).detach();
  }

  app::log("Backend started (pid: " + std::to_string(child.pid()) + ")");
  if (log) app::log("Server log: " + log->string());

  std::optional<platform::Child> previous;
  {
    std::lock_guard g(BACKEND_CHILD().lock);
    // The old child is swapped out under the child lock but released only after that lock is let
    // go.
    previous = std::exchange(BACKEND_CHILD().child, std::move(spawned.child));
  }
  if (previous) release_child(std::move(*previous));
}

void first_start_backend(const std::function<void()>& prepare) {
  std::lock_guard restart(RESTART_LOCK());
  if (prepare) prepare();
  if (!QUITTING().load()) start_backend();
}

}  // namespace tovrin::server
