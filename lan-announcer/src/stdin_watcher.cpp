/*
 * Turns end of input or a read error on a descriptor into one stop message, reading on a detached
 * thread.
 */
#include "stdin_watcher.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tovrin::announcer {

void watch_stdin(int fd, const std::shared_ptr<StopChannel>& stop) {
  char buffer[256];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;  // a signal, not the end of the input
    break;
  }
  stop->send();
}

void start_stdin_watcher(int fd, std::shared_ptr<StopChannel> stop) {
  // The thread owns its own copy of the channel pointer.
  std::thread([fd, stop = std::move(stop)] { watch_stdin(fd, stop); }).detach();
}

}  // namespace tovrin::announcer
