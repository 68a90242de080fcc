/*
 * Holds the supervisor's respawn record and the restart mutex as function-local statics, maps
 * attempt counts to back-off seconds, and records fresh starts.
 */
#include "server/respawn_state.hpp"

#include "server/backend_child.hpp"
#include "server/clock.hpp"

namespace tovrin::server {

RespawnStateSlot& RESPAWN_STATE() {
  static RespawnStateSlot slot;
  return slot;
}

std::mutex& RESTART_LOCK() {
  static std::mutex lock;
  return lock;
}

std::uint64_t respawn_delay_s(std::uint32_t attempts) {
  switch (attempts) {
    case 0:
      return 0;
    case 1:
      return 10;
    case 2:
      return 30;
    // Every count from 3 upward waits 60 s.
    default:
      return 60;
  }
}

void mark_backend_started() {
  // Polled before RESPAWN_STATE is locked: the two locks are never held together.
  if (backend_child_alive() != ChildLiveness::Running) return;
  const auto now = now_ms();
  std::lock_guard g(RESPAWN_STATE().lock);
  auto& s = RESPAWN_STATE().state;
  // A fresh start is not yet healthy, and a scheduled respawn is dropped because this start
  // replaced it.
  s.healthy = false;
  s.respawned_at = now;
  s.respawn_scheduled = false;
}

}  // namespace tovrin::server
