/*
 * Turns the path into a file URI and asks GIO to launch the default handler for it. On either
 * failure, GLib's message goes into *error.
 */
#include "platform/default_app.hpp"

#include <gio/gio.h>

namespace tovrin::platform {

bool open_with_default_app(const std::filesystem::path& file, std::string* error) {
  GError* err = nullptr;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &err);
  if (uri == nullptr) {
    // The message is copied into the string before g_error_free releases it; with no GError a
    // fixed text is used.
    if (error) *error = err != nullptr ? err->message : "invalid file path";
    if (err != nullptr) g_error_free(err);
    return false;
  }
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &err);
  g_free(uri);
  if (!ok) {
    if (error) *error = err != nullptr ? err->message : "no application could be started";
    if (err != nullptr) g_error_free(err);
    return false;
  }
  return true;
}

}  // namespace tovrin::platform
