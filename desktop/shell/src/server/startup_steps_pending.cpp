// Temporary bodies until the server area lands: close and exit pass unasked.
#include "server/startup_steps.hpp"

namespace tovrin::server {

void start_backend() {}
void mark_backend_started() {}
void spawn_backend_supervisor(webview::AppHandlePtr) {}
void on_window_event(webview::AppHandle&, webview::WindowEvent&) {}
void on_run_event(webview::AppHandle&, webview::RunEvent&) {}

}  // namespace tovrin::server
