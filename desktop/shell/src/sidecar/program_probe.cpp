#include "sidecar/program_probe.hpp"

#include <unistd.h>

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

std::optional<std::string> receive(std::future<std::string>& f, std::chrono::milliseconds wait) {
  if (!f.valid() || f.wait_for(wait) != std::future_status::ready) return std::nullopt;
  try {
    return f.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the reader ended without sending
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
    return outcome;
  }
  platform::Child& child = *spawned.child;
  auto out = read_in_background(child.take_stdout());
  auto err = read_in_background(child.take_stderr());

  const auto deadline = spec.now() + spec.limit;
  for (;;) {
    if (child.try_wait()) break;
    if (spec.now() >= deadline) {
      platform::kill_process_tree(child.pid(), std::chrono::milliseconds(0));
      child.wait();
      outcome.kind = ProbeOutcome::Kind::TimedOut;
      return outcome;
    }
    if (spec.sleep) {
      spec.sleep(spec.poll_interval);
    } else {
      std::this_thread::sleep_for(spec.poll_interval);
    }
  }
  outcome.kind = ProbeOutcome::Kind::Ended;
  outcome.out = receive(out, spec.collect_wait);
  outcome.err = receive(err, spec.collect_wait);
  return outcome;
}

}  // namespace tovrin::sidecar
