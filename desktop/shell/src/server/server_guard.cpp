#include "server/server_guard.hpp"

#include "app/app_state.hpp"
#include "app/log.hpp"
#include "server/backend_child.hpp"
#include "server/instance_id.hpp"

namespace tovrin::server {

std::optional<pid_t> start_server_guard() {
  const auto folder = app::resource_dir();
  if (!folder) {
    app::log("server guard not started: the program's folder cannot be determined");
    return std::nullopt;
  }
  platform::SpawnOptions options;
  options.program = *folder / kGuardProgramName;
  options.args = {kInstanceVar, instance_id()};
  options.stdin_mode = platform::Stdio::Pipe;
  options.stderr_mode = platform::Stdio::Inherit;
  auto spawned = platform::spawn(options);
  if (!spawned.child) {
    app::log("server guard not started: " + spawned.error);
    return std::nullopt;
  }
  // Held, never written and never closed: the kernel closes it when this
  // process ends, however it ends, and that is the guard's signal. It is
  // close-on-exec, so no program the shell starts holds it too.
  [[maybe_unused]] const int held = spawned.child->take_stdin();
  const pid_t pid = spawned.child->pid();
  release_child(std::move(*spawned.child));
  return pid;
}

}  // namespace tovrin::server
