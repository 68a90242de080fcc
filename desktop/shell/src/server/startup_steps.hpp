// Start-up steps of the server area that setup_app calls, and the handlers
// start-up registers.
#pragma once

#include <functional>

#include "webview/webview.hpp"

namespace tovrin::server {

// Starts the local sync server; failures are recorded in LAST_START_ERROR.
void start_backend();
// The start-up's start, off the loop: `prepare` (what the server needs first) and
// the start run under the restart lock, as a restart would, and no server is
// started once a quit has begun.
void first_start_backend(const std::function<void()>& prepare);
// Records the start for the supervisor's back-off.
void mark_backend_started();
// Starts the detached supervisor thread (throws std::system_error when it cannot).
void spawn_backend_supervisor(webview::AppHandlePtr app);

void on_window_event(webview::AppHandle& app, webview::WindowEvent& event);
void on_run_event(webview::AppHandle& app, webview::RunEvent& event);

}  // namespace tovrin::server
