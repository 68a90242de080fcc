// What the GTK host operations share: the windows of the running app, the
// page's resource handles and the way an operation answers from the loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "webview/host_args.hpp"
#include "webview/resource_table.hpp"
#include "webview/webview.hpp"

namespace tovrin::webview::gtk {

// Loop thread only (defined with the application).
GtkWindow* find_window(AppHandle& app, const std::string& label);
WebKitWebView* find_view(AppHandle& app, const std::string& label);
std::vector<std::string> window_labels(AppHandle& app);
bool loop_alive(AppHandle& app);

// The page's handles; loop thread only.
ResourceTable& resources();

// Where native events for the page go (menu activations, notification
// actions): the app of the latest host operation. Loop thread only.
AppHandle* event_target();

// Runs fn on the loop and settles the call with its answer, or with the text
// of an OpError it throws.
void answer(AppHandle& app, const ResponderPtr& r, std::function<json()> fn);

GtkWindow* need_window(AppHandle& app, const std::string& label);
WebKitWebView* need_view(AppHandle& app, const std::string& label);

}  // namespace tovrin::webview::gtk
