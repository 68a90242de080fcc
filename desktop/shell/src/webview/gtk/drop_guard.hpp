// Drags from outside the app that carry a link other than a file's are
// refused by the web view before WebKit reads their links: WebKit would load
// such a link in the window wherever the page takes no drop.
#pragma once

#include <gtk/gtk.h>

namespace tovrin::webview::gtk {

// WebKitGTK 4.1 connects its drop handlers with g_signal_connect_after, so
// these run before them whenever they are connected.
void refuse_link_drops(GtkWidget* view);

}  // namespace tovrin::webview::gtk
