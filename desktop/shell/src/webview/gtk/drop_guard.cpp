#include "webview/gtk/drop_guard.hpp"

#include <string_view>

#include "webview/dropped_links.hpp"

namespace tovrin::webview::gtk {
namespace {

// The drag refused last, held so that its address is not taken by a new drag.
struct Refused {
  GdkDragContext* drag = nullptr;
  ~Refused() {
    if (drag) g_object_unref(drag);
  }
  void hold(GdkDragContext* d) {
    g_object_ref(d);
    if (drag) g_object_unref(drag);
    drag = d;
  }
};

// A drag the page began itself: WebKit never loads a link its own page dragged.
bool from_the_page(GtkWidget* view, GdkDragContext* drag) {
  return gtk_drag_get_source_widget(drag) == view;
}

gboolean on_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer data) {
  if (drag != static_cast<Refused*>(data)->drag) return FALSE;
  gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean on_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer data) {
  if (drag != static_cast<Refused*>(data)->drag) return FALSE;
  gtk_drag_finish(drag, FALSE, FALSE, time);
  return TRUE;
}

// WebKit asks for each form of a drag's data as the drag comes in, and tells
// the page about the drag only once all of it has come. Links other than a
// file's never reach it: the drag is refused, and WebKit waits on.
void on_data(GtkWidget* view, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto* refused = static_cast<Refused*>(data);
  if (from_the_page(view, drag)) return;
  if (drag != refused->drag) {
    const GdkAtom target = gtk_selection_data_get_target(selection);
    const bool netscape = target == gdk_atom_intern_static_string("_NETSCAPE_URL");
    if (!netscape && target != gdk_atom_intern_static_string("text/uri-list")) return;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
    const std::string_view text(reinterpret_cast<const char*>(bytes),
                                bytes && length > 0 ? static_cast<std::size_t>(length) : 0);
    if (only_file_links(text, netscape ? LinkForm::NetscapeUrl : LinkForm::UriList)) return;
    refused->hold(drag);
    gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
  }
  g_signal_stop_emission_by_name(view, "drag-data-received");
}

}  // namespace

void refuse_link_drops(GtkWidget* view) {
  auto* refused = new Refused;
  g_object_set_data_full(G_OBJECT(view), "tovrin-refused-drag", refused,
                         [](gpointer p) { delete static_cast<Refused*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), refused);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), refused);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), refused);
}

}  // namespace tovrin::webview::gtk
