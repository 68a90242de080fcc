/*
 * Keeps the process-wide slots as function-local statics, each built on first use, and answers
 * folder lookups from the stored app handle when there is one, else from platform folders.
 */
#include "app/app_state.hpp"

#include "platform/folders.hpp"

namespace tovrin::app {

AppHandleSlot& APP_HANDLE() {
  static AppHandleSlot slot;
  return slot;
}

LanguageSlot& STARTUP_LANGUAGE() {
  static LanguageSlot slot;
  return slot;
}

LanguageSlot& SESSION_LANGUAGE() {
  static LanguageSlot slot;
  return slot;
}

void store_app_handle(webview::AppHandlePtr handle) {
  std::lock_guard g(APP_HANDLE().lock);
  APP_HANDLE().handle = std::move(handle);
}

webview::AppHandlePtr app_handle() {
  std::lock_guard g(APP_HANDLE().lock);
  return APP_HANDLE().handle;
}

// The inner scope releases the handle lock before the platform fallback runs. A handle with
// neither app folder also falls through to the profile folder.
std::filesystem::path data_dir() {
  {
    std::lock_guard g(APP_HANDLE().lock);
    if (auto& h = APP_HANDLE().handle) {
      if (auto local = h->app_local_data_dir()) return *local;
      if (auto roaming = h->app_data_dir()) return *roaming;
    }
  }
  if (auto profile = platform::profile_folder()) return *profile / kProfileFolderName;
  return std::filesystem::path(kProfileFolderName);
}

std::optional<std::filesystem::path> log_dir() {
  // app_handle copies the pointer under the lock, so the handle is queried after the lock is
  // released.
  auto h = app_handle();
  if (!h) return std::nullopt;
  return h->app_log_dir();
}

std::optional<std::filesystem::path> resource_dir() {
  auto h = app_handle();
  if (h) return h->resource_dir();
  return platform::executable_folder();
}

std::optional<std::filesystem::path> resources_folder() {
  auto r = resource_dir();
  if (!r) return std::nullopt;
  return *r / "resources";
}

}  // namespace tovrin::app
