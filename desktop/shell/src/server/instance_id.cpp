/*
 * Makes this process's instance id once, under a mutex, from wall-clock nanoseconds and the pid,
 * and returns the same text on every later call.
 */
#include "server/instance_id.hpp"

#include <unistd.h>

#include <chrono>

namespace tovrin::server {
namespace {

// Lowercase hex without leading zeros: 255 gives "ff", and zero gives "0".
std::string hex(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.insert(out.begin(), "0123456789abcdef"[static_cast<int>(v & 0xF)]);
    v >>= 4;
  }
  return out;
}

}  // namespace

InstanceIdSlot& INSTANCE_ID() {
  static InstanceIdSlot slot;
  return slot;
}

std::string instance_id() {
  std::lock_guard g(INSTANCE_ID().lock);
  if (!INSTANCE_ID().id) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A wall clock set before 1970 gives a negative count, which is clamped to 0.
    const unsigned __int128 a = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
    INSTANCE_ID().id = hex(a) + "-" + hex(static_cast<unsigned __int128>(::getpid()));
  }
  return *INSTANCE_ID().id;
}

}  // namespace tovrin::server
