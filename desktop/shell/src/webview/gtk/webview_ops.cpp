// Web view queries and the developer tools, and the engine's version.
#include <set>
#include <string>

#include "webview/gtk/host_context.hpp"
#include "webview/host_operations.hpp"

namespace tovrin::host_ops {
namespace {

using webview::json;
using webview::gtk::answer;
using webview::gtk::need_view;

// Labels of the web views whose developer tools are open.
std::set<std::string>& devtools_open() {
  static std::set<std::string> open;
  return open;
}

}  // namespace

void app_framework_version(webview::AppHandle& app, const webview::CommandCall&,
                           webview::ResponderPtr r) {
  answer(app, r, []() -> json {
    return std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
  });
}

void webview_list(webview::AppHandle& app, const webview::CommandCall&, webview::ResponderPtr r) {
  // One web view fills each window and carries the window's label.
  answer(app, r, [&]() -> json {
    json list = json::array();
    for (const auto& label : webview::gtk::window_labels(app)) {
      list.push_back({{"label", label}, {"windowLabel", label}});
    }
    return list;
  });
}

void webview_position(webview::AppHandle& app, const webview::CommandCall& c,
                      webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    WebKitWebView* v = need_view(app, webview::target_window(c));
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(v), top, 0, 0, &x, &y)) {
      throw webview::OpError("The web view is not shown yet");
    }
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(v));
    return {{"x", x * s}, {"y", y * s}};
  });
}

void webview_size(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    WebKitWebView* v = need_view(app, webview::target_window(c));
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(v));
    return {{"width", gtk_widget_get_allocated_width(GTK_WIDGET(v)) * s},
            {"height", gtk_widget_get_allocated_height(GTK_WIDGET(v)) * s}};
  });
}

void webview_toggle_devtools(webview::AppHandle& app, const webview::CommandCall& c,
                             webview::ResponderPtr r) {
  answer(app, r, [&]() -> json {
    std::string label = webview::target_window(c);
    WebKitWebView* v = need_view(app, label);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(v);
    if (devtools_open().count(label)) {
      webkit_web_inspector_close(inspector);
      devtools_open().erase(label);
      return false;
    }
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(v), TRUE);
    if (!g_object_get_data(G_OBJECT(inspector), "tovrin-watched")) {
      g_object_set_data(G_OBJECT(inspector), "tovrin-watched", GINT_TO_POINTER(1));
      // Closed by its own window: the next toggle opens it again.
      g_signal_connect_data(
          inspector, "closed", G_CALLBACK(+[](WebKitWebInspector*, gpointer data) {
            devtools_open().erase(static_cast<const char*>(data));
          }),
          g_strdup(label.c_str()), [](gpointer d, GClosure*) { g_free(d); },
          static_cast<GConnectFlags>(0));
    }
    webkit_web_inspector_show(inspector);
    // In a window of their own, so the page keeps its whole window.
    if (webkit_web_inspector_is_attached(inspector)) webkit_web_inspector_detach(inspector);
    devtools_open().insert(label);
    // Whether the tools are open now: the engine made their page.
    return webkit_web_inspector_get_web_view(inspector) != nullptr;
  });
}

}  // namespace tovrin::host_ops
