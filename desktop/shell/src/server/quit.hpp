// Quit: the confirmation, the event to the interface, and the stop of the
// server and llama-server before the loop ends.
#pragma once

#include <chrono>

#include "webview/webview.hpp"

namespace tovrin::server {

inline constexpr const char* kQuittingEvent = "app:quitting";
// Time the interface gets to show its quit overlay.
inline constexpr std::chrono::milliseconds kQuitOverlayPause{80};

// Shows the confirmation (owned by `parent_label`, empty for none); true on OK.
bool confirm_quit(webview::AppHandle& app, const std::string& parent_label);

// Starts the quit once: app:quitting, then the quit worker.
void begin_quit(webview::AppHandle& app);
void quit_worker(webview::AppHandlePtr app);

// Runs once per process: ends the held server's tree (or the one named by
// .server.pid) and llama-server. Waits for a restart in progress first. A
// later caller (the loop's end after a signal, say) waits until that one
// stop has finished, so the process never ends in the middle of it.
void stop_backend_for_quit();

// The handlers start-up registers: a window's close, or an exit the shell did
// not ask for, asks to quit first; the loop's end stops the server.
void on_window_event(webview::AppHandle& app, webview::WindowEvent& event);
void on_run_event(webview::AppHandle& app, webview::RunEvent& event);

}  // namespace tovrin::server
