// What the supervisor remembers between passes, and the restart lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "server/startup_failure_report.hpp"

namespace tovrin::server {

struct RespawnState {
  std::optional<std::uint64_t> down_since;    // shell clock, first death since the last reset
  std::optional<std::uint64_t> respawned_at;  // last start recorded with a running child
  std::uint32_t attempts = 0;
  bool healthy = false;
  std::optional<StartupFailureCause> reason;
  bool respawn_scheduled = false;
  std::uint64_t respawn_at = 0;
};

struct RespawnStateSlot {
  std::mutex lock;
  RespawnState state;
};
RespawnStateSlot& RESPAWN_STATE();

// Held by the supervisor's respawn step, restart_backend and the quit's
// stop, so only one of them stops or starts the server at a time.
std::mutex& RESTART_LOCK();

// Delay before respawn attempt `attempts` + 1: 0, 10, 30, then 60 s.
std::uint64_t respawn_delay_s(std::uint32_t attempts);

// Records the start for the supervisor's back-off.
void mark_backend_started();

}  // namespace tovrin::server
