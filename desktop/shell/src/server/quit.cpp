#include "server/quit.hpp"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/app_state.hpp"
#include "app/log.hpp"
#include "server/backend_child.hpp"
#include "server/clock.hpp"
#include "server/process_stop.hpp"
#include "server/quit_dialog.hpp"
#include "server/quit_flags.hpp"
#include "server/respawn_state.hpp"

namespace tovrin::server {
namespace {

// The shared handle for `app`: the stored one when it is the same object,
// else a non-owning one (the framework's handle outlives the loop).
webview::AppHandlePtr shared_handle(webview::AppHandle& app) {
  auto stored = app::app_handle();
  if (stored && stored.get() == &app) return stored;
  return webview::AppHandlePtr(webview::AppHandlePtr(), &app);
}

}  // namespace

bool confirm_quit(webview::AppHandle& app, const std::string& parent_label) {
  webview::MessageDialog dialog;
  dialog.title = quit_dialog_title();
  dialog.message = quit_dialog_message();
  dialog.kind = webview::MessageKind::Warning;
  dialog.with_cancel = true;
  dialog.parent_label = parent_label;
  return app.show_message(dialog);
}

void on_window_event(webview::AppHandle& app, webview::WindowEvent& event) {
  if (event.kind != webview::WindowEvent::Kind::CloseRequested) return;
  event.prevent = true;
  if (confirm_quit(app, event.label)) begin_quit(app);
}

void on_run_event(webview::AppHandle& app, webview::RunEvent& event) {
  switch (event.kind) {
    case webview::RunEvent::Kind::Exit:
      stop_backend_for_quit();
      break;
    case webview::RunEvent::Kind::ExitRequested: {
      if (event.exit_code) break;  // our own request (code 0) or a coded exit passes
      const bool ok = confirm_quit(app, app.has_window("main") ? "main" : "");
      event.prevent = true;
      if (ok) begin_quit(app);
      break;
    }
    default:
      break;
  }
}

void begin_quit(webview::AppHandle& app) {
  bool expected = false;
  if (!QUIT_STARTED().compare_exchange_strong(expected, true)) return;
  // A start from now on would hand over to a window about to close.
  app.refuse_later_starts();
  std::string error;
  if (!app.emit(kQuittingEvent, nullptr, &error)) {
    app::log("failed to emit app:quitting before exit: " + error);
  }
  try {
    std::thread(quit_worker, shared_handle(app)).detach();
  } catch (const std::system_error& e) {
    app::log(std::string("cannot start the quit worker: ") + e.what());
    std::abort();
  }
}

void quit_worker(webview::AppHandlePtr app) {
  clock().sleep_for(kQuitOverlayPause);
  stop_backend_for_quit();
  // The loop's own end (a signal meanwhile) is the one exit path then; only
  // a loop that cannot be asked at all is left by exiting here.
  if (!app->request_exit(0)) app->exit_now(0);
}

void stop_backend_for_quit() {
  if (QUIT_STOP_DONE().exchange(true)) {
    QUIT_STOP_FINISHED().wait(false);
    return;
  }
  struct Finish {
    ~Finish() {
      QUIT_STOP_FINISHED().store(true);
      QUIT_STOP_FINISHED().notify_all();
    }
  } finish;
  QUITTING().store(true);
  // A start, restart or respawn in progress finishes first (it sees QUITTING
  // and starts nothing more), so no server outlives the shell. The log says
  // why a quit takes long: a first start's sidecar copy ends at its next file.
  std::unique_lock restart(RESTART_LOCK(), std::try_to_lock);
  if (!restart.owns_lock()) {
    app::log("the quit waits for the server's start to end");
    restart.lock();
  }
  bool had_child = false;
  {
    std::lock_guard g(BACKEND_CHILD().lock);
    if (auto& child = BACKEND_CHILD().child) {
      had_child = true;
      const pid_t pid = child->pid();
      kill_child_tree(*child);
      child.reset();
      forget_server_pid_file(pid);
    }
  }
  if (!had_child) stop_server_from_pid_file();
  stop_llama_server();
  end_what_carries_our_instance();
}

}  // namespace tovrin::server
