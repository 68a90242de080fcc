#include "platform/shell_open.hpp"

#include <gio/gio.h>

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

// nullopt on success, else GIO's message.
std::optional<std::string> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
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
