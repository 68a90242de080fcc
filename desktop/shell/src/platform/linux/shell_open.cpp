#include "platform/shell_open.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include "platform/locale.hpp"
#include "platform/outbound_url.hpp"

namespace tovrin::platform {
namespace {

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out = uri != nullptr ? uri : path.string();
  g_free(uri);
  g_object_unref(file);
  return out;
}

// Runs in the started program before it executes: a session of its own, as
// a desktop launcher gives it, so the terminal's Ctrl+C or hang-up that ends
// the app (started from that terminal) does not end the user's player or
// editor with it; and standard streams of its own, so a write to the app's
// output, a pipe that may have closed (`app | tee log`, then Ctrl+C), does
// not end it (SIGPIPE) with the user's unsaved work. setsid, open, dup2 and
// close are async-signal-safe.
void own_session_and_streams(gpointer) {
  ::setsid();
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) return;
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
  if (null_fd > 2) ::close(null_fd);
}

// The default handler as GIO's own launch finds it: the URI scheme's handler,
// else the one for the file's content type. nullptr with GIO's error.
GAppInfo* default_handler(const std::string& uri, GError** error) {
  gchar* scheme = g_uri_parse_scheme(uri.c_str());
  GAppInfo* app = nullptr;
  if (scheme != nullptr && scheme[0] != '\0') app = g_app_info_get_default_for_uri_scheme(scheme);
  g_free(scheme);
  if (app != nullptr) return app;
  GFile* file = g_file_new_for_uri(uri.c_str());
  app = g_file_query_default_handler(file, nullptr, error);
  g_object_unref(file);
  return app;
}

// nullopt on success, else GIO's message.
std::optional<std::string> launch_default(const std::string& uri) {
  GError* error = nullptr;
  GAppInfo* app = default_handler(uri, &error);
  bool ok = false;
  if (app != nullptr) {
    GList uris{const_cast<gchar*>(uri.c_str()), nullptr, nullptr};
    // The player speaks the session's language, not the one the app set for its own windows.
    GAppLaunchContext* context = g_app_launch_context_new();
    if (const InheritedLanguage language = inherited_language(); language.changed) {
      if (language.value) {
        g_app_launch_context_setenv(context, "LANGUAGE", language.value->c_str());
      } else {
        g_app_launch_context_unsetenv(context, "LANGUAGE");
      }
    }
    ok = G_IS_DESKTOP_APP_INFO(app)
             ? g_desktop_app_info_launch_uris_as_manager(
                   G_DESKTOP_APP_INFO(app), &uris, context, G_SPAWN_SEARCH_PATH,
                   own_session_and_streams, nullptr, nullptr, nullptr, &error)
             : g_app_info_launch_uris(app, &uris, context, &error);
    g_object_unref(context);
    g_object_unref(app);
  }
  if (ok) return std::nullopt;
  std::string message =
      error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return message;
}

}  // namespace

std::optional<std::string> shell_open_url(const std::string& url, std::string_view secret) {
  if (carries_secret(url, secret)) return kSecretUrlRefused;
  if (auto err = launch_default(url)) return "The desktop could not open the target (" + *err + ")";
  return std::nullopt;
}

std::optional<std::string> shell_open_file(const std::filesystem::path& file) {
  if (auto err = launch_default(file_uri(file))) {
    return "The desktop could not open the target (" + *err + ")";
  }
  return std::nullopt;
}

std::optional<std::string> open_in_file_manager(const std::filesystem::path& folder) {
  return launch_default(file_uri(folder));
}

}  // namespace tovrin::platform
