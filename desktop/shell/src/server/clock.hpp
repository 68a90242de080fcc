// The shell's millisecond clock and its sleeps, behind one seam so the
// supervisor's back-off and the quit's pauses can run on a test clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace tovrin::server {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t now_ms() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// Monotonic milliseconds since the first reading in this process
// (CLOCK_START), and real sleeps.
class SystemClock final : public Clock {
 public:
  std::uint64_t now_ms() override;
  void sleep_for(std::chrono::milliseconds duration) override;
};

// The clock in use; the system clock unless one was installed.
Clock& clock();
// Installs `c` (nullptr restores the system clock). Not for use while other
// threads read the clock.
void set_clock(Clock* c);

// The shell clock: clock().now_ms().
std::uint64_t now_ms();

}  // namespace tovrin::server
