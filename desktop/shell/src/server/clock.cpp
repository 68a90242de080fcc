/*
 * Routes every time reading and sleep through clock(), which returns the Clock held in an atomic
 * pointer when one is installed, and the process-wide SystemClock otherwise.
 */
#include "server/clock.hpp"

#include <atomic>
#include <thread>

namespace tovrin::server {
namespace {

std::chrono::steady_clock::time_point CLOCK_START() {
  // Fixed at the first call, so now_ms starts near zero and only grows.
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

SystemClock& system_clock() {
  static SystemClock c;
  return c;
}

std::atomic<Clock*>& installed() {
  static std::atomic<Clock*> c{nullptr};
  return c;
}

}  // namespace

std::uint64_t SystemClock::now_ms() {
  const auto start = CLOCK_START();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void SystemClock::sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

Clock& clock() {
  Clock* c = installed().load();
  // A null pointer, the start value and what set_clock(nullptr) stores, falls back to the system
  // clock.
  return c != nullptr ? *c : system_clock();
}

void set_clock(Clock* c) { installed().store(c); }

std::uint64_t now_ms() { return clock().now_ms(); }

}  // namespace tovrin::server
