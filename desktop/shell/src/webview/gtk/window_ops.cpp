// Window queries and the maximise toggle. Positions and sizes are physical
// pixels (logical times the scale factor), as the page's own units are.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cctype>
#include <string>

#include "webview/gtk/host_context.hpp"
#include "webview/host_operations.hpp"

namespace tovrin::host_ops {
namespace {

using webview::Args;
using webview::json;
using webview::OpError;
using webview::gtk::answer;
using webview::gtk::need_window;

// xy and wh only package numbers into the {x, y} and {width, height} objects of the answers;
// callers multiply by the scale first.
json xy(int x, int y) { return {{"x", x}, {"y", y}}; }
json wh(int w, int h) { return {{"width", w}, {"height", h}}; }

// The GdkWindow exists only once the widget is realised; until then every geometry query throws
// OpError, and the page gets this text instead of a null dereference.
GdkWindow* gdk_of(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  if (!g) throw OpError("The window is not shown yet");
  return g;
}

// GTK's integer scale factor; multiplying GDK's logical values by it gives the physical pixels
// every answer uses, e.g. an 800-wide window at scale 2 is reported as 1600.
int scale_of(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

// A null monitor answers JSON null, so a missing primary monitor reaches the page as null.
// Geometry and work area are scaled by the monitor's own factor, not the window's. With no model
// string the name falls back to "Monitor N", where N is the monitor's index plus one, found by
// scanning the display.
json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle g, work;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &work);
  int s = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  std::string name = model && *model ? model : "";
  if (name.empty()) {
    GdkDisplay* d = gdk_monitor_get_display(m);
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
      if (gdk_display_get_monitor(d, i) == m) name = "Monitor " + std::to_string(i + 1);
    }
  }
  return {
      {"name", name},
      {"position", xy(g.x * s, g.y * s)},
      {"size", wh(g.width * s, g.height * s)},
      {"workArea",
       {{"position", xy(work.x * s, work.y * s)}, {"size", wh(work.width * s, work.height * s)}}},
      {"scaleFactor", s}};
}

// Unlike gdk_of this does not throw: a window with no GdkWindow yet has state zero, so the
// minimised, fullscreen and above tests answer false for it.
GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
}

// One window query: fn gets the window the call names.
template <class F>
void query(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r, F fn) {
  // fn gets the GtkWindow that need_window finds for target_window(c), which is the `label`
  // argument or else the calling window; fn's JSON result is passed to answer with the responder.
  answer(app, r, [&]() -> json { return fn(need_window(app, webview::target_window(c))); });
}

// Chosen at run time; in a build without X11 support this is false, so the X11-only branches below
// are never taken.
bool is_x11(GdkDisplay* d) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(d);
#else
  (void)d;
  return false;
#endif
}

}  // namespace

void window_get_all_windows(webview::AppHandle& app, const webview::CommandCall&,
                            webview::ResponderPtr r) {
  // Needs no target window, so it goes to answer directly instead of through query.
  answer(app, r, [&]() -> json { return webview::gtk::window_labels(app); });
}

void window_title(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    const char* t = gtk_window_get_title(w);
    // An untitled window answers an empty string rather than null.
    return t ? t : "";
  });
}

void window_theme(webview::AppHandle& app, const webview::CommandCall& c, webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    GtkSettings* s = gtk_widget_get_settings(GTK_WIDGET(w));
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(s, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
                 nullptr);
    std::string name = theme ? theme : "";
    // g_object_get returns a newly allocated copy of a string property, so it is freed once copied
    // into name.
    g_free(theme);
    // GTK_THEME ("Adwaita:dark") overrides the setting without changing it.
    if (const char* forced = g_getenv("GTK_THEME"); forced && *forced) name = forced;
    // std::tolower is given an unsigned char because a negative char value is undefined behaviour
    // there.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The answer is dark when the settings prefer dark or the lower-cased theme name contains
    // "dark" anywhere, e.g. "Adwaita-dark" or "adwaita:dark"; otherwise light.
    return prefer_dark || name.find("dark") != std::string::npos ? "dark" : "light";
  });
}

void window_inner_position(webview::AppHandle& app, const webview::CommandCall& c,
                           webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    int x = 0, y = 0, s = scale_of(w);
    // The origin is of the client area in root coordinates, so it excludes the window manager's
    // frame that the outer position includes.
    gdk_window_get_origin(gdk_of(w), &x, &y);
    return xy(x * s, y * s);
  });
}

void window_outer_position(webview::AppHandle& app, const webview::CommandCall& c,
                           webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    GdkRectangle f;
    int s = scale_of(w);
    // Frame extents cover the decorations as well, so outer position and size can differ from the
    // inner ones.
    gdk_window_get_frame_extents(gdk_of(w), &f);
    return xy(f.x * s, f.y * s);
  });
}

void window_inner_size(webview::AppHandle& app, const webview::CommandCall& c,
                       webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    GdkWindow* g = gdk_of(w);
    int s = scale_of(w);
    return wh(gdk_window_get_width(g) * s, gdk_window_get_height(g) * s);
  });
}

void window_outer_size(webview::AppHandle& app, const webview::CommandCall& c,
                       webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    GdkRectangle f;
    int s = scale_of(w);
    gdk_window_get_frame_extents(gdk_of(w), &f);
    return wh(f.width * s, f.height * s);
  });
}

void window_scale_factor(webview::AppHandle& app, const webview::CommandCall& c,
                         webview::ResponderPtr r) {
  // Sent as a double although GTK's factor is whole, e.g. 2 becomes 2.0.
  query(app, c, r, [](GtkWindow* w) -> json { return static_cast<double>(scale_of(w)); });
}

void window_current_monitor(webview::AppHandle& app, const webview::CommandCall& c,
                            webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    // GDK picks the monitor holding the largest part of the window.
    return monitor_json(
        gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(w)), gdk_of(w)));
  });
}

void window_primary_monitor(webview::AppHandle& app, const webview::CommandCall& c,
                            webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    // GDK may have no primary monitor on some backends; monitor_json answers null then.
    return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(w))));
  });
}

void window_available_monitors(webview::AppHandle& app, const webview::CommandCall& c,
                               webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
    json list = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
    return list;
  });
}

void window_monitor_from_point(webview::AppHandle& app, const webview::CommandCall& c,
                               webview::ResponderPtr r) {
  // The coordinates are read before query, so a missing, non-numeric or non-finite x or y rejects
  // with the argument message and no window is looked up.
  Args a(c);
  double x = 0, y = 0;
  try {
    x = a.number("x");
    y = a.number("y");
  } catch (const OpError& e) {
    // Returning here keeps the failed call from also being answered by query.
    return r->reject(e.what());
  }
  query(app, c, r, [x, y](GtkWindow* w) -> json {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(d, i);
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      int s = gdk_monitor_get_scale_factor(m);
      // A half-open test in physical pixels, each monitor with its own scale: a monitor at logical
      // x 1920, width 1920, scale 2 covers physical x from 3840 up to but not including 7680. The
      // first monitor that matches wins; a point on no monitor answers null.
      if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s) {
        return monitor_json(m);
      }
    }
    return nullptr;
  });
}

void window_cursor_position(webview::AppHandle& app, const webview::CommandCall& c,
                            webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
    // A seat without a pointer device rejects the call rather than reporting a made-up position.
    if (!pointer) throw OpError("There is no pointer device");
    int s = scale_of(w);
    int x = 0, y = 0;
    if (is_x11(d)) {
      // On X11 the device reports its position in root coordinates directly.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      return xy(x * s, y * s);
    }
    // Wayland tells a client where the pointer is only relative to its own
    // surfaces: the answer is the window's origin plus that offset.
    GdkWindow* g = gdk_of(w);
    int ox = 0, oy = 0;
    gdk_window_get_origin(g, &ox, &oy);
    gdk_window_get_device_position(g, pointer, &x, &y, nullptr);
    // Worked case: origin (100, 50), pointer at (10, 20) within the window, scale 2 gives (220,
    // 140).
    return xy((ox + x) * s, (oy + y) * s);
  });
}

void window_is_visible(webview::AppHandle& app, const webview::CommandCall& c,
                       webview::ResponderPtr r) {
  // Comparing with TRUE turns the gboolean into a JSON boolean rather than a number.
  query(app, c, r,
        [](GtkWindow* w) -> json { return gtk_widget_get_visible(GTK_WIDGET(w)) == TRUE; });
}

void window_is_enabled(webview::AppHandle& app, const webview::CommandCall& c,
                       webview::ResponderPtr r) {
  query(app, c, r,
        [](GtkWindow* w) -> json { return gtk_widget_get_sensitive(GTK_WIDGET(w)) == TRUE; });
}

void window_is_maximized(webview::AppHandle& app, const webview::CommandCall& c,
                         webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json { return gtk_window_is_maximized(w) == TRUE; });
}

void window_is_minimized(webview::AppHandle& app, const webview::CommandCall& c,
                         webview::ResponderPtr r) {
  query(app, c, r,
        [](GtkWindow* w) -> json { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

void window_is_maximizable(webview::AppHandle& app, const webview::CommandCall& c,
                           webview::ResponderPtr r) {
  // GTK has no switch of its own: a window maximises when it may be resized.
  query(app, c, r, [](GtkWindow* w) -> json { return gtk_window_get_resizable(w) == TRUE; });
}

void window_is_minimizable(webview::AppHandle& app, const webview::CommandCall& c,
                           webview::ResponderPtr r) {
  // Nor for minimising: the window manager offers it to normal windows.
  query(app, c, r, [](GtkWindow* w) -> json {
    // Only the normal type hint counts; dialogs, utility windows and the other hints answer false.
    return gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_NORMAL;
  });
}

void window_is_fullscreen(webview::AppHandle& app, const webview::CommandCall& c,
                          webview::ResponderPtr r) {
  query(app, c, r,
        [](GtkWindow* w) -> json { return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
}

void window_is_resizable(webview::AppHandle& app, const webview::CommandCall& c,
                         webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json { return gtk_window_get_resizable(w) == TRUE; });
}

void window_is_closable(webview::AppHandle& app, const webview::CommandCall& c,
                        webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json { return gtk_window_get_deletable(w) == TRUE; });
}

void window_is_decorated(webview::AppHandle& app, const webview::CommandCall& c,
                         webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json { return gtk_window_get_decorated(w) == TRUE; });
}

void window_is_always_on_top(webview::AppHandle& app, const webview::CommandCall& c,
                             webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    GdkWindow* g = gdk_of(w);
    // Off X11 the above bit of the GDK state is used, which is false for an unshown window.
    if (!is_x11(gdk_window_get_display(g))) return (state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0;
    // GDK does not follow the window manager's "above" state on X11; the
    // window's state property says what the window manager does.
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    bool above = false;
    // Reads up to 1024 units of _NET_WM_STATE as atoms without deleting it; if the property is
    // absent or cannot be read, above stays false.
    if (gdk_property_get(g, gdk_atom_intern_static_string("_NET_WM_STATE"),
                         gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format,
                         &length, &data)) {
      auto* atoms = reinterpret_cast<GdkAtom*>(data);
      GdkAtom want = gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE");
      // length is in bytes, so the number of atoms is length divided by sizeof(GdkAtom).
      for (gint i = 0; i < length / static_cast<gint>(sizeof(GdkAtom)); ++i)
        above = above || atoms[i] == want;
      // The buffer belongs to the caller after a successful read, so it is freed only inside this
      // branch.
      g_free(data);
    }
    return above;
  });
}

void window_toggle_maximize(webview::AppHandle& app, const webview::CommandCall& c,
                            webview::ResponderPtr r) {
  query(app, c, r, [](GtkWindow* w) -> json {
    // A window that may not be resized is left as is, the same test window_is_maximizable uses;
    // the call still answers null.
    if (!gtk_window_get_resizable(w)) return nullptr;
    // The direction is decided from the current state, so each call flips whichever state the
    // window is in.
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
    return nullptr;
  });
}

}  // namespace tovrin::host_ops
