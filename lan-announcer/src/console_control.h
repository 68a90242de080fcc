#pragma once

#include <memory>
#include <optional>
#include <string>

#include "stop_channel.h"

namespace tovrin::announcer {

// Console control events on Linux: SIGINT (Ctrl-C), SIGTERM and SIGHUP (the terminal closed).
// Each is taken as handled and sends one stop from the hook's own thread. Returns the reason
// when the hook cannot be installed.
std::optional<std::string> install_console_control(std::shared_ptr<StopChannel> stop);

}  // namespace tovrin::announcer
