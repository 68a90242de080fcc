#pragma once

#include <memory>

#include "stop_channel.h"

namespace tovrin::announcer {

// Reads and discards the descriptor until its end or a read error, then sends one stop.
void watch_stdin(int fd, const std::shared_ptr<StopChannel>& stop);

// Runs watch_stdin on a thread of its own that is never joined.
void start_stdin_watcher(int fd, std::shared_ptr<StopChannel> stop);

}  // namespace tovrin::announcer
