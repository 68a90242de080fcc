// Runs a short-lived program with both output streams piped and a time limit:
// a reader thread per stream, the process awaited until it ends or the limit passes, and its
// process group ended on every path, so nothing it started outlives the probe. Clock and sleep are
// seams so a hanging program can be tested without waiting.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::sidecar {

struct ProbeSpec {
  std::string program;  // a bare name is looked up in PATH
  std::vector<std::string> args;
  // Bounds the whole probe, the collection of its output included.
  std::chrono::milliseconds limit{3000};
  // The step between looks when `sleep` is given (tests); a real probe is woken by the end.
  std::chrono::milliseconds poll_interval{25};
  // How long the streams' texts are awaited once the process has ended (never
  // past the limit).
  std::chrono::milliseconds collect_wait{500};
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: really sleep
};

struct ProbeOutcome {
  enum class Kind { StartFailed, TimedOut, Ended } kind = Kind::StartFailed;
  std::string start_error;  // StartFailed: the system's error text
  int start_errno = 0;      // and its errno
  // Ended: the raw bytes of each stream; nullopt when a text did not arrive in time.
  std::optional<std::string> out;
  std::optional<std::string> err;
};

ProbeOutcome run_probe(const ProbeSpec& spec);

}  // namespace tovrin::sidecar
