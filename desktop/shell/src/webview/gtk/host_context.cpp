/*
 * Keeps the state that host operations share: one resource table, and the app of the latest
 * operation. answer refuses when the loop is gone; otherwise it runs fn on the loop through
 * run_on_main, first recording the app as the event target, and it settles the responder with the
 * result or the exception's text.
 */
#include "webview/gtk/host_context.hpp"

#include "webview/gtk/main_thread.hpp"

namespace tovrin::webview::gtk {
namespace {
AppHandle*& target() {
  static AppHandle* app = nullptr;
  return app;
}
}  // namespace

ResourceTable& resources() {
  static ResourceTable table;
  return table;
}

AppHandle* event_target() { return target(); }

void answer(AppHandle& app, const ResponderPtr& r, std::function<json()> fn) {
  if (!loop_alive(app)) return r->reject("The application is shutting down");
  try {
    r->resolve(run_on_main<json>([&app, &fn] {
      target() = &app;
      return fn();
    }));
  } catch (const std::exception& e) {
    r->reject(e.what());
  }
}

GtkWindow* need_window(AppHandle& app, const std::string& label) {
  GtkWindow* w = find_window(app, label);
  if (!w) throw OpError("No window labelled " + label);
  return w;
}

WebKitWebView* need_view(AppHandle& app, const std::string& label) {
  WebKitWebView* v = find_view(app, label);
  if (!v) throw OpError("No web view labelled " + label);
  return v;
}

}  // namespace tovrin::webview::gtk
