#include "server/server_guard.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/app_state.hpp"
#include "app/log.hpp"
#include "server/clock.hpp"
#include "server/instance_id.hpp"
#include "server/quit_flags.hpp"

namespace tovrin::server {
namespace {

struct RunningGuard {
  platform::Child child;
  int held = -1;  // the write end of its input
  std::uint64_t started_ms = 0;
};

std::mutex& guard_lock() {
  static std::mutex m;
  return m;
}
std::optional<pid_t>& current_guard() {
  static std::optional<pid_t> pid;
  return pid;
}
void set_current_guard(std::optional<pid_t> pid) {
  std::lock_guard g(guard_lock());
  current_guard() = pid;
}

std::optional<RunningGuard> spawn_guard() {
  const auto folder = app::resource_dir();
  if (!folder) {
    app::log("server guard not started: the program's folder cannot be determined");
    return std::nullopt;
  }
  platform::SpawnOptions options;
  options.program = *folder / kGuardProgramName;
  options.args = {kInstanceVar};
  options.env = {{kGuardValueVar, instance_id()}};
  options.stdin_mode = platform::Stdio::Pipe;
  options.stderr_mode = platform::Stdio::Inherit;
  // A session of its own: a signal to the shell's process group (`kill -9 %1`
  // on the app run as a terminal job, a terminal's Ctrl+C or hang-up) ends the
  // shell but not the guard, which then ends the server. With no controlling
  // terminal, job control never stops it for writing its one line there.
  options.new_session = true;
  auto spawned = platform::spawn(options);
  if (!spawned.child) {
    app::log("server guard not started: " + spawned.error);
    return std::nullopt;
  }
  // Held, never written, and closed only once this guard has ended: the
  // kernel closes it when this process ends, however it ends, and that is
  // the guard's signal. It is close-on-exec, so no program the shell starts
  // holds it too.
  RunningGuard running;
  running.held = spawned.child->take_stdin();
  running.child = std::move(*spawned.child);
  running.started_ms = clock().now_ms();
  set_current_guard(running.child.pid());
  return running;
}

std::string how_it_ended(const platform::ExitStatus& status) {
  if (status.code) return "status " + std::to_string(*status.code);
  if (status.signal) return "signal " + std::to_string(*status.signal);
  return "no status";
}

// Waits for the guard to end and starts the next one, until the quit.
void watch(RunningGuard guard) {
  unsigned short_lives = 0;
  for (;;) {
    const pid_t pid = guard.child.pid();
    const auto status = guard.child.wait();
    ::close(guard.held);
    if (QUITTING().load()) break;
    const auto lived = clock().now_ms() - guard.started_ms;
    short_lives =
        lived >= static_cast<std::uint64_t>(std::chrono::milliseconds(kGuardSteadyLife).count())
            ? 0
            : short_lives;
    const auto delay = guard_restart_delay(short_lives);
    ++short_lives;
    std::string line = "the server guard (process " + std::to_string(pid) + ") ended (" +
                       how_it_ended(status) + "); starting a new one";
    if (delay.count() > 0) line += " in " + std::to_string(delay.count() / 1000) + " s";
    app::log(line);
    set_current_guard(std::nullopt);
    clock().sleep_for(delay);
    if (QUITTING().load()) break;
    auto next = spawn_guard();
    if (!next) break;
    guard = std::move(*next);
  }
  set_current_guard(std::nullopt);
}

}  // namespace

std::chrono::milliseconds guard_restart_delay(unsigned short_lives) {
  if (short_lives == 0) return std::chrono::milliseconds(0);
  const auto cap = std::chrono::milliseconds(kGuardRestartMaxDelay);
  if (short_lives > 16) return cap;
  return std::min(cap, std::chrono::milliseconds(1000LL << (short_lives - 1)));
}

std::optional<pid_t> start_server_guard() {
  auto guard = spawn_guard();
  if (!guard) return std::nullopt;
  const pid_t pid = guard->child.pid();
  try {
    std::thread(watch, std::move(*guard)).detach();
  } catch (const std::system_error& e) {
    // The guard runs all the same; only its replacement is lost.
    app::log(std::string("the server guard is not watched: ") + e.what());
  }
  return pid;
}

std::optional<pid_t> server_guard_pid() {
  std::lock_guard g(guard_lock());
  return current_guard();
}

}  // namespace tovrin::server
