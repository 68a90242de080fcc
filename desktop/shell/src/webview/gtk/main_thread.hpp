// Running work on the GTK event loop from any thread.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace tovrin::webview::gtk {

// The thread that runs the GTK loop; set once when the application is built.
inline std::thread::id& main_thread_id() {
  static std::thread::id id;
  return id;
}
inline bool on_main_thread() { return std::this_thread::get_id() == main_thread_id(); }

// Queues `fn` onto the loop and returns at once.
inline void post_to_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `fn` on the loop and waits for its result. On the loop thread itself
// it runs directly (nested dialogs spin their own loop).
template <class T>
T run_on_main(std::function<T()> fn) {
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post_to_main([promise, fn = std::move(fn)]() mutable {
    try {
      promise->set_value(fn());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return future.get();
}

}  // namespace tovrin::webview::gtk
