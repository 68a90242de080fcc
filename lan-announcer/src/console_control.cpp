/*
 * Turns SIGINT, SIGTERM and SIGHUP into stops through a self-pipe: the handler writes one byte,
 * and a detached thread reads the bytes and calls send once for each.
 */
#include "console_control.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tovrin::announcer {

namespace {

// A global, because the signal handler receives no context of its own.
int g_wake_write = -1;

// Only async-signal-safe work here: one byte into the pipe wakes the hook's thread.
void on_console_control(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto ignored = write(g_wake_write, &byte, 1);
  errno = saved;
}

}  // namespace

std::optional<std::string> install_console_control(std::shared_ptr<StopChannel> stop) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return std::string("cannot install the console control hook: ") + std::strerror(errno);
  }
  // With a non-blocking write end, a full pipe makes the handler's write fail instead of blocking
  // inside the signal handler.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  g_wake_write = fds[1];
  const int read_end = fds[0];
  // The thread ends on end-of-file or on any read error other than EINTR.
  std::thread([read_end, stop = std::move(stop)] {
    char bytes[64];
    for (;;) {
      const ssize_t got = read(read_end, bytes, sizeof bytes);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      for (ssize_t i = 0; i < got; ++i) stop->send();
    }
  }).detach();
  struct sigaction action {};
  action.sa_handler = on_console_control;
  sigemptyset(&action.sa_mask);
  // SA_RESTART keeps system calls interrupted elsewhere from failing with EINTR.
  action.sa_flags = SA_RESTART;
  // If one sigaction fails, the handlers already installed stay, and the thread keeps running.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigaction(signal_number, &action, nullptr) != 0) {
      return std::string("cannot install the console control hook: ") + std::strerror(errno);
    }
  }
  return std::nullopt;
}

}  // namespace tovrin::announcer
