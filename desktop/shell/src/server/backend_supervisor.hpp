// The supervisor thread: a pass every 10 s that restarts a dead server with
// growing delays.
#pragma once

#include <chrono>

#include "webview/webview.hpp"

namespace tovrin::server {

inline constexpr std::chrono::milliseconds kSupervisorInterval{10'000};
// A server that runs this long after its last start resets the count.
inline constexpr std::uint64_t kHealthyRunMs = 120'000;

// One pass, after the sleep. False when the shell quits.
bool supervisor_pass();

// Body of the supervisor thread; returns when the shell quits.
void backend_supervisor(webview::AppHandlePtr app);
// Starts the detached supervisor thread (throws std::system_error when it cannot).
void spawn_backend_supervisor(webview::AppHandlePtr app);

}  // namespace tovrin::server
