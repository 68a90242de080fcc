/*
 * Wraps GTK for the shell's native needs: modal message and file-chooser dialogs, libnotify setup,
 * window background and icon, and hooks for termination signals and X11 display loss. Every modal
 * dialog runs through run_dialog, which lists it in a shared vector while its nested loop spins,
 * so close_open_dialogs can answer each one and let its caller return. Image pixels are copied
 * into the pixbuf, which then owns that memory. The signal and display-loss callbacks live in
 * function-local statics that the installers overwrite.
 */
#include "webview/gtk/gtk_services.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <vector>

#include "webview/native_texts.hpp"

#ifdef TOVRIN_HAVE_LIBNOTIFY
#include <libnotify/notify.h>
#endif

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace tovrin::webview::gtk {

namespace {

// Modal dialogs whose nested loop runs now (loop thread only).
std::vector<GtkWidget*>& open_dialogs() {
  // Holds plain pointers only; no reference is taken on the dialogs.
  static std::vector<GtkWidget*> dialogs;
  return dialogs;
}

// The dialog is listed only while gtk_dialog_run is running, and it is erased before the caller
// destroys it.
gint run_dialog(GtkWidget* dlg) {
  open_dialogs().push_back(dlg);
  gint response = gtk_dialog_run(GTK_DIALOG(dlg));
  std::erase(open_dialogs(), dlg);
  return response;
}

}  // namespace

void close_open_dialogs() {
  // Iterates over a copy, so the list may change while the responses are emitted.
  for (GtkWidget* dlg : std::vector<GtkWidget*>(open_dialogs())) {
    gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_DELETE_EVENT);
  }
}

// True only for the OK response; Cancel, a closed window or a close_open_dialogs answer all give
// false.
bool show_message(GtkWindow* parent, const MessageDialog& d) {
  GtkMessageType type = d.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : d.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                         : GTK_MESSAGE_INFO;
  // "%s": the message is data, never a format.
  // The title leads in bold (many desktops show no title bar on dialogs), the message follows.
  bool titled = !d.title.empty();
  // With a title, the title is the bold primary text and the message goes to the secondary text;
  // without one, the message is the primary text.
  GtkWidget* dlg = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", titled ? d.title.c_str() : d.message.c_str());
  if (titled)
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dlg), "%s", d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dlg), d.title.c_str());
  GtkWidget* cancel = nullptr;
  // Empty labels fall back to the shared native texts; Cancel is added ahead of OK.
  if (d.with_cancel) {
    cancel = gtk_dialog_add_button(
        GTK_DIALOG(dlg), d.cancel_label.empty() ? native_texts().cancel : d.cancel_label.c_str(),
        GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dlg),
                        d.ok_label.empty() ? native_texts().ok : d.ok_label.c_str(),
                        GTK_RESPONSE_OK);
  // cancel_first counts only when a Cancel button exists; then Enter and the first focus go to
  // Cancel, otherwise OK is the default.
  bool cancel_first = cancel != nullptr && d.cancel_first;
  gtk_dialog_set_default_response(GTK_DIALOG(dlg),
                                  cancel_first ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  if (cancel_first) gtk_widget_grab_focus(cancel);
  gint response = run_dialog(dlg);
  gtk_widget_destroy(dlg);
  return response == GTK_RESPONSE_OK;
}

namespace {

// Passes only files with execute permission that are not directories; an entry without a local
// filename is refused.
gboolean executable_filter(const GtkFileFilterInfo* info, gpointer) {
  return info->filename != nullptr && g_file_test(info->filename, G_FILE_TEST_IS_EXECUTABLE) &&
         !g_file_test(info->filename, G_FILE_TEST_IS_DIR);
}

// Each FileFilter becomes one chooser filter, and a file shows when it matches any of its rules:
// any pattern, or the executable test.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    if (f.executables_only) {
      gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, executable_filter, nullptr,
                                 nullptr);
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// For a save of /tmp/report.txt that is not a directory, the folder becomes /tmp and the proposed
// name report.txt; an open preselects the full path. The error_code keeps is_directory from
// throwing, and an error counts as not a directory.
void set_default_path(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& p,
                      bool save) {
  if (!p) return;
  std::error_code ec;
  if (std::filesystem::is_directory(*p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p->c_str());
  } else if (save) {
    if (p->has_parent_path())
      gtk_file_chooser_set_current_folder(chooser, p->parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, p->filename().c_str());
  } else {
    gtk_file_chooser_set_filename(chooser, p->c_str());
  }
}

}  // namespace

// Gives nullopt when the dialog is not accepted; on accept, every chosen path, each GTK string
// freed after it is copied, then the list.
std::optional<std::vector<std::filesystem::path>> pick_open(GtkWindow* parent,
                                                            const OpenDialog& d) {
  GtkFileChooserAction action =
      d.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const NativeTexts& words = native_texts();
  // The button list is ended by the nullptr.
  GtkWidget* dlg = gtk_file_chooser_dialog_new(d.title.c_str(), parent, action,
                                               words.chooser_cancel, GTK_RESPONSE_CANCEL,
                                               words.chooser_open, GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dlg);
  gtk_file_chooser_set_select_multiple(chooser, d.multiple);
  add_filters(chooser, d.filters);
  set_default_path(chooser, d.default_path, false);
  std::optional<std::vector<std::filesystem::path>> out;
  if (run_dialog(dlg) == GTK_RESPONSE_ACCEPT) {
    out.emplace();
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) {
      out->emplace_back(static_cast<char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
  }
  gtk_widget_destroy(dlg);
  return out;
}

std::optional<std::filesystem::path> pick_save(GtkWindow* parent, const SaveDialog& d) {
  const NativeTexts& words = native_texts();
  GtkWidget* dlg = gtk_file_chooser_dialog_new(
      d.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, words.chooser_cancel,
      GTK_RESPONSE_CANCEL, words.chooser_save, GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dlg);
  // GTK asks before accepting an existing file, so an accepted name has already been confirmed.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, d.filters);
  set_default_path(chooser, d.default_path, true);
  std::optional<std::filesystem::path> out;
  if (run_dialog(dlg) == GTK_RESPONSE_ACCEPT) {
    // An accept with no filename still gives nullopt.
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      out = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dlg);
  return out;
}

void notifications_init(const std::string& app_name) {
#ifdef TOVRIN_HAVE_LIBNOTIFY
  // Without libnotify the name is ignored and nothing is set up.
  notify_init(app_name.c_str());
#else
  (void)app_name;
#endif
}

void notifications_shutdown() {
#ifdef TOVRIN_HAVE_LIBNOTIFY
  // Skipped when init never ran or was already undone.
  if (notify_is_initted()) notify_uninit();
#endif
}

// Alpha 0 to 255 becomes 0 to 1 with three decimals; for example, a=128 gives 0.502. The style
// context keeps its own reference to the provider, so ours is dropped at once.
void set_window_background(GtkWidget* window, Color c) {
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", c.r, c.g, c.b,
                c.a / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// The rowstride is width*4, so rows are packed and rgba must hold width*height*4 bytes; the
// destroy lambda frees the copy when the last reference goes.
GdkPixbuf* pixbuf_from_image(const Image& image) {
  auto* copy = static_cast<guchar*>(g_memdup2(image.rgba.data(), image.rgba.size()));
  return gdk_pixbuf_new_from_data(
      copy, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4,
      [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

void set_window_icon(GtkWidget* window, const Image& image) {
  // A 16x16 icon needs exactly 1024 bytes; any other size is ignored.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return;
  }
  GdkPixbuf* pb = pixbuf_from_image(image);
  gtk_window_set_icon(GTK_WINDOW(window), pb);
  // gtk_window_set_icon keeps its own reference, so ours is released.
  g_object_unref(pb);
}

void install_termination_signals(std::function<void()> on_signal) {
  // A static, because the capture-less lambda passed to GLib cannot carry the callback; a later
  // call replaces it.
  static std::function<void()> handler;
  handler = std::move(on_signal);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer) -> gboolean {
          if (handler) handler();
          // The source stays, so a repeated signal runs the handler again, on the main context
          // rather than in signal context.
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

namespace {

std::function<void()>& display_lost() {
  static std::function<void()> handler;
  return handler;
}

#ifdef GDK_WINDOWING_X11
// GDK's own handler leaves at once; ours first lets the shell stop what it started.
int on_x_io_error(Display*) {
  // The callback runs at most once, even if the error is reported again from within it; _exit
  // skips atexit handlers and static destructors.
  static std::atomic<bool> once{false};
  if (!once.exchange(true) && display_lost()) display_lost()();
  _exit(1);
}
#endif

}  // namespace

void install_display_loss_handler(std::function<void()> on_lost) {
  display_lost() = std::move(on_lost);
#ifdef GDK_WINDOWING_X11
  // Installed only on an X11 display; elsewhere the stored callback is kept but never called from
  // here.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(&on_x_io_error);
#endif
}

}  // namespace tovrin::webview::gtk
