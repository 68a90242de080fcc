/*
 * Builds the status object from three sources, each read under its own lock: the held child's
 * liveness and pid, the supervisor's respawn state, and, when no server runs or it is still
 * blocked, the startup failure report on disk or the stored copy. Each lock is released before the
 * next is taken, so the fields are a snapshot put together from separate moments. A blocking cause
 * forces the state to down, and the port comes from the report or else the .port file.
 */
#include "server/backend_status.hpp"

#include "app/app_state.hpp"
#include "app/server_files.hpp"
#include "server/backend_child.hpp"
#include "server/clock.hpp"
#include "server/instance_id.hpp"
#include "server/respawn_state.hpp"

namespace tovrin::server {
namespace {

// A failure that does not block reads as recovering for this long after down_since, then as down.
constexpr std::uint64_t kRecoveringMs = 30'000;

// These causes mean another program holds the port, which a respawn cannot clear, so they always
// read as down.
bool is_blocking_cause(std::optional<StartupFailureCause> c) {
  return c == StartupFailureCause::PortOwnedByOther || c == StartupFailureCause::ForeignServer;
}

StartupFailure current_report() {
  std::optional<StartupFailure> stored;
  {
    std::lock_guard g(LAST_STARTUP_FAILURE().lock);
    stored = LAST_STARTUP_FAILURE().failure;
  }
  StartupFailure parsed;
  const auto file = app::read_text_file(app::data_dir() / kStartupFailureFileName);
  if (file.text) parsed = read_startup_failure_report(*file.text, instance_id());
  // A report on disk for this instance wins over the stored copy, which the supervisor keeps after
  // it deletes the file.
  if (!parsed.is_neutral()) return parsed;
  if (stored) return *stored;
  return StartupFailure{};
}

std::optional<std::uint16_t> port_file_value() {
  const auto file = app::read_text_file(app::data_dir() / ".port");
  if (!file.text) return std::nullopt;
  return app::parse_port(app::trim_whitespace(*file.text));
}

}  // namespace

nlohmann::ordered_json get_backend_status() {
  const auto error = last_start_error();
  bool alive = false;
  std::optional<int> pid;
  {
    std::lock_guard g(BACKEND_CHILD().lock);
    if (auto& child = BACKEND_CHILD().child; child && !child->try_wait()) {
      alive = true;
      pid = child->pid();
    }
  }
  const auto now = now_ms();

  std::string state;
  std::uint32_t attempts;
  std::optional<std::uint64_t> down_since;
  std::optional<StartupFailureCause> reason;
  bool healthy;
  {
    std::lock_guard g(RESPAWN_STATE().lock);
    const auto& s = RESPAWN_STATE().state;
    healthy = s.healthy;
    if (s.healthy) {
      state = "healthy";
    } else if (!s.down_since) {
      state = "starting";
    } else if (is_blocking_cause(s.reason)) {
      state = "down";
    } else {
      // Clamped at zero so that a down_since later than now cannot underflow; with down_since at
      // 10,000 and now at 25,000, the 15,000 ms read as recovering, and at 45,000 they read as
      // down.
      const auto since = now > *s.down_since ? now - *s.down_since : 0;
      state = since < kRecoveringMs ? "recovering" : "down";
    }
    attempts = s.attempts;
    down_since = s.down_since;
    reason = s.reason;
  }

  // A server respawned after another program took its port is alive for a moment
  // before it fails the same way: the cause stays named, with its port and holder,
  // until a pass has seen a server running again.
  const bool still_blocked = alive && !healthy && is_blocking_cause(reason);
  std::optional<StartupFailure> report;
  if (!alive || still_blocked) report = current_report();

  std::optional<StartupFailureCause> cause;
  if (still_blocked) {
    cause = reason;
  } else if (!alive) {
    // The respawn state's reason comes first; the report's cause stands in only while the
    // supervisor has recorded none. The report is always read on this path.
    cause = reason ? reason : std::optional(report->cause);
  }
  // This overrides healthy and starting too, since a dead server with a blocking cause can only be
  // down.
  if (is_blocking_cause(cause)) state = "down";

  std::optional<std::uint16_t> port = report ? report->port : std::nullopt;
  // When no report names a port, the value comes from the .port file.
  if (!port) port = port_file_value();

  nlohmann::ordered_json out;
  out["alive"] = alive;
  out["pid"] = pid ? nlohmann::ordered_json(*pid) : nlohmann::ordered_json(nullptr);
  out["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
  out["state"] = state;
  out["cause"] =
      cause ? nlohmann::ordered_json(cause_json_word(*cause)) : nlohmann::ordered_json(nullptr);
  out["attempts"] = attempts;
  out["sinceMs"] =
      down_since ? nlohmann::ordered_json(*down_since) : nlohmann::ordered_json(nullptr);
  out["port"] = port ? nlohmann::ordered_json(*port) : nlohmann::ordered_json(nullptr);
  out["instanceId"] = instance_id();
  if (report && report->occupant) {
    nlohmann::ordered_json occ;
    occ["name"] = report->occupant->name;
    occ["pid"] = report->occupant->pid;
    out["occupant"] = occ;
  } else {
    out["occupant"] = nullptr;
  }
  return out;
}

}  // namespace tovrin::server
