#include "sidecar/program_probe.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <memory>
#include <thread>

#include "platform/process.hpp"

namespace tovrin::sidecar {
namespace {

// Reads the stream to its end on its own thread and hands the bytes over once.
// The thread is never joined: a killed program's stream may close late.
std::future<std::string> read_in_background(int fd) {
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  try {
    std::thread([fd, promise] {
      std::string text;
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // read errors end the text
        text.append(buf, static_cast<std::size_t>(n));
      }
      ::close(fd);
      promise->set_value(std::move(text));
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);  // no thread: the promise dies unset and the text counts as missing
  }
  return future;
}

// The stream's text, awaited until `until` on the probe's clock.
std::optional<std::string> receive(std::future<std::string>& f, const ProbeSpec& spec,
                                   std::chrono::steady_clock::time_point until) {
  if (!f.valid()) return std::nullopt;
  for (;;) {
    if (f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
      try {
        return f.get();
      } catch (const std::future_error&) {
        return std::nullopt;  // the reader ended without sending
      }
    }
    const auto now = spec.now();
    if (now >= until) return std::nullopt;
    const auto step =
        std::min(spec.poll_interval, std::chrono::ceil<std::chrono::milliseconds>(until - now));
    if (spec.sleep) {
      spec.sleep(step);
    } else {
      f.wait_for(step);
    }
  }
}

}  // namespace

ProbeOutcome run_probe(const ProbeSpec& spec) {
  ProbeOutcome outcome;
  platform::SpawnOptions opts;
  opts.program = spec.program;
  opts.args = spec.args;
  opts.stdin_mode = platform::Stdio::Null;
  opts.stdout_mode = platform::Stdio::Pipe;
  opts.stderr_mode = platform::Stdio::Pipe;
  // Its own group, so a time-out also ends whatever the program started.
  opts.new_process_group = true;
  auto spawned = platform::spawn(opts);
  if (!spawned.child) {
    outcome.kind = ProbeOutcome::Kind::StartFailed;
    outcome.start_error = spawned.error;
    outcome.start_errno = spawned.error_code;
    return outcome;
  }
  platform::Child& child = *spawned.child;
  auto out = read_in_background(child.take_stdout());
  auto err = read_in_background(child.take_stderr());

  const auto deadline = spec.now() + spec.limit;
  for (;;) {
    if (child.try_wait()) break;
    const auto now = spec.now();
    if (now >= deadline) {
      platform::kill_process_tree(child.pid(), std::chrono::milliseconds(0));
      child.wait();
      outcome.kind = ProbeOutcome::Kind::TimedOut;
      return outcome;
    }
    if (spec.sleep) {
      spec.sleep(spec.poll_interval);
    } else {
      // Woken by the end itself: start-up waits on this.
      child.wait_for(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
  }
  outcome.kind = ProbeOutcome::Kind::Ended;
  // The program has ended but is not reaped yet, so its group id is still
  // ours: whatever it left running goes now. What it wrote stays readable.
  platform::kill_process_group(child.pid(), std::chrono::milliseconds(0));
  // The limit holds for the whole probe: a stream kept open by something the
  // program left behind is not awaited past it.
  const auto until = std::min(deadline, spec.now() + spec.collect_wait);
  outcome.out = receive(out, spec, until);
  outcome.err = receive(err, spec, until);
  return outcome;
}

}  // namespace tovrin::sidecar
