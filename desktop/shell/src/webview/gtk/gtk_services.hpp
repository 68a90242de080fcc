// GTK-side services the backend uses: dialogs, notifications, tray, window looks.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "webview/webview.hpp"

namespace tovrin::webview::gtk {

bool show_message(GtkWindow* parent, const MessageDialog& d);
// Answers every modal dialog that is open with "closed", so their nested
// loops return; used when the application exits under them.
void close_open_dialogs();
std::optional<std::vector<std::filesystem::path>> pick_open(GtkWindow* parent, const OpenDialog& d);
std::optional<std::filesystem::path> pick_save(GtkWindow* parent, const SaveDialog& d);

void notifications_init(const std::string& app_name);
void notifications_shutdown();
// Any thread but the loop; defined with the page's notifications, whose limit
// and withdrawal of a late show it shares.
bool notify(const std::string& title, const std::string& body, std::string* error);

void set_window_background(GtkWidget* window, Color c);
void set_window_icon(GtkWidget* window, const Image& image);
GdkPixbuf* pixbuf_from_image(const Image& image);  // new reference

class Tray {
 public:
  static std::unique_ptr<Tray> create(const TrayConfig& config, const std::string& identifier);
  virtual ~Tray() = default;
};

// SIGINT, SIGTERM and SIGHUP end the loop like an exit request with code 0.
void install_termination_signals(std::function<void()> on_signal);

// The desktop session's display went away (logout, a crashed X server): `on_lost`
// runs once on the loop thread, then the process ends with status 1. X11 only;
// GDK's Wayland backend leaves without a hook.
void install_display_loss_handler(std::function<void()> on_lost);

}  // namespace tovrin::webview::gtk
