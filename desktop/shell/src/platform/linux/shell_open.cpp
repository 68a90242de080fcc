#include "platform/shell_open.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include "platform/locale.hpp"

namespace tovrin::platform {
namespace {

// A URL is passed as it is; anything else is taken as a local path.
std::string to_uri(const std::string& target) {
  gchar* scheme = g_uri_parse_scheme(target.c_str());
  if (scheme != nullptr) {
    g_free(scheme);
    return target;
  }
  GFile* file = g_file_new_for_path(target.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out = uri != nullptr ? uri : target;
  g_free(uri);
  g_object_unref(file);
  return out;
}

// Runs in the started program before it executes: a session of its own, as
// a desktop launcher gives it, so the terminal's Ctrl+C or hang-up that ends
// the app (started from that terminal) does not end the user's player or
// editor with it. setsid is async-signal-safe.
void new_session(gpointer) { ::setsid(); }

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
             ? g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), &uris, context,
                                                         G_SPAWN_SEARCH_PATH, new_session, nullptr,
                                                         nullptr, nullptr, &error)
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

std::optional<std::string> shell_open(const std::string& target) {
  if (auto err = launch_default(to_uri(target))) {
    return "The desktop could not open the target (" + *err + ")";
  }
  return std::nullopt;
}

std::optional<std::string> open_in_file_manager(const std::filesystem::path& folder) {
  GFile* file = g_file_new_for_path(folder.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string u = uri != nullptr ? uri : folder.string();
  g_free(uri);
  g_object_unref(file);
  return launch_default(u);
}

}  // namespace tovrin::platform
