/*
 * Runs the server's restart loop: a detached thread sleeps one interval on the shell clock, then
 * runs a pass, until the shell quits. A pass that finds the server running marks it healthy and
 * clears the failure count after a long enough run. One that finds it dead takes the failure
 * report, records the cause, and either schedules a restart after a delay or restarts at once. The
 * restart runs under the restart lock, after the respawn state's lock has been released.
 */
#include "server/backend_supervisor.hpp"

#include <filesystem>
#include <thread>

#include "app/app_state.hpp"
#include "app/log.hpp"
#include "app/server_files.hpp"
#include "server/backend_child.hpp"
#include "server/clock.hpp"
#include "server/instance_id.hpp"
#include "server/process_stop.hpp"
#include "server/quit_flags.hpp"
#include "server/respawn_state.hpp"
#include "server/start_backend.hpp"

namespace tovrin::server {
namespace {

void log_respawn(std::uint32_t attempt, StartupFailureCause reason, std::uint64_t delay_s) {
  app::log("backend_respawn attempt=" + std::to_string(attempt) + " reason=" + cause_name(reason) +
           " delay_s=" + std::to_string(delay_s));
}

// Reads and deletes the failure report. A spawn_failed result (the neutral
// value included) counts as no report.
std::optional<StartupFailureCause> take_failure_report() {
  const auto path = app::data_dir() / kStartupFailureFileName;
  const auto file = app::read_text_file(path);
  if (!file.text) return std::nullopt;  // unreadable: left on disk
  const auto failure = read_startup_failure_report(*file.text, instance_id());
  std::error_code ec;
  // The file is deleted before the spawn_failed check, so a spawn_failed report is used up without
  // being stored.
  std::filesystem::remove(path, ec);
  if (failure.cause == StartupFailureCause::SpawnFailed) return std::nullopt;
  {
    std::lock_guard g(LAST_STARTUP_FAILURE().lock);
    LAST_STARTUP_FAILURE().failure = failure;
  }
  return failure.cause;
}

void respawn_step() {
  {
    std::lock_guard restart(RESTART_LOCK());
    if (QUITTING().load()) return;
    // Checked again under the restart lock, because another restart may have started a server
    // since the pass looked.
    if (backend_child_alive() == ChildLiveness::Running) return;  // a restart got there first
    std::optional<platform::Child> old;
    {
      std::lock_guard g(BACKEND_CHILD().lock);
      // The dead child leaves the slot before its tree is killed.
      old = std::exchange(BACKEND_CHILD().child, std::nullopt);
    }
    // What is left of the dead server's group (a helper holding its port)
    // would make the new start fail; its llama-server and the helpers that
    // left its tree would stay beside the new server's, as after Restart.
    if (old) {
      const pid_t pid = old->pid();
      kill_child_tree(*old);
      forget_server_pid_file(pid);
    }
    // The same order as a Restart: the old tree, then llama-server, then whatever still carries
    // this instance id, so the new start finds the port free.
    stop_llama_server();
    end_what_carries_our_instance();
    start_backend();
  }
  // This runs after the restart lock is released.
  mark_backend_started();
}

}  // namespace

bool supervisor_pass() {
  if (QUITTING().load()) return false;
  const auto now = now_ms();
  const auto liveness = backend_child_alive();
  std::optional<StartupFailureCause> report_cause;
  // Only a server that is not running can have left a report; reading it before taking the respawn
  // lock keeps file work outside that lock.
  if (liveness != ChildLiveness::Running) report_cause = take_failure_report();

  std::unique_lock g(RESPAWN_STATE().lock);
  auto& s = RESPAWN_STATE().state;
  if (liveness == ChildLiveness::Running) {
    s.healthy = true;
    // healthy is set at once, but attempts, down_since and reason clear only after kHealthyRunMs
    // of running since the last respawn; the elapsed time is clamped at zero.
    if (s.respawned_at && (now > *s.respawned_at ? now - *s.respawned_at : 0) >= kHealthyRunMs) {
      s.attempts = 0;
      s.down_since.reset();
      s.reason.reset();
    }
    s.respawn_scheduled = false;
    return true;
  }
  if (s.respawn_scheduled) {
    // Later passes return here until respawn_at, without adding to attempts.
    if (now < s.respawn_at) return true;
    s.respawn_scheduled = false;
    // respawn_step kills and starts processes, which can take seconds in kill grace, so the
    // respawn lock is released first.
    g.unlock();
    respawn_step();
    return true;
  }
  // A report's cause wins; otherwise an exited child counts as Exited, and no child at all as
  // SpawnFailed.
  const auto reason = report_cause                        ? *report_cause
                      : liveness == ChildLiveness::Exited ? StartupFailureCause::Exited
                                                          : StartupFailureCause::SpawnFailed;
  s.reason = reason;
  s.healthy = false;
  s.respawned_at.reset();
  if (!s.down_since) s.down_since = now;
  // The delay uses the count before this failure, so the first failure asks for
  // respawn_delay_s(0).
  const auto delay_s = respawn_delay_s(s.attempts);
  s.attempts += 1;
  const auto attempt = s.attempts;
  if (delay_s > 0) {
    s.respawn_scheduled = true;
    // Seconds become shell-clock milliseconds: a 5 s delay at now 60,000 gives respawn_at 65,000.
    s.respawn_at = now + delay_s * 1000;
    g.unlock();
    log_respawn(attempt, reason, delay_s);
    return true;
  }
  g.unlock();
  log_respawn(attempt, reason, 0);
  respawn_step();
  return true;
}

void backend_supervisor(webview::AppHandlePtr) {
  for (;;) {
    clock().sleep_for(kSupervisorInterval);
    if (!supervisor_pass()) return;
  }
}

void spawn_backend_supervisor(webview::AppHandlePtr app) {
  std::thread(backend_supervisor, std::move(app)).detach();
}

}  // namespace tovrin::server
