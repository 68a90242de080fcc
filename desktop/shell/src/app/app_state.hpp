// Process-wide slots that start-up fills, and the folder lookups the whole
// shell shares. Every slot is behind its own lock; none is held while another
// is taken.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "webview/webview.hpp"

namespace tovrin::app {

inline constexpr const char* kIdentifier = "com.marwend.tovrinsyncai";
inline constexpr const char* kProfileFolderName = "TovrinSyncAI";

struct AppHandleSlot {
  std::mutex lock;
  webview::AppHandlePtr handle;
};
struct LanguageSlot {
  std::mutex lock;
  std::optional<std::string> language;
};

AppHandleSlot& APP_HANDLE();
// The language the shell started in: the stored choice, else the session's.
LanguageSlot& STARTUP_LANGUAGE();
// The session's own language, resolved once at start from the environment the
// app was given: what "System default" means.
LanguageSlot& SESSION_LANGUAGE();

void store_app_handle(webview::AppHandlePtr handle);
webview::AppHandlePtr app_handle();  // may be null (before start-up, in tests)

// The data folder: local data folder, else roaming, else profile/TovrinSyncAI,
// else the relative TovrinSyncAI. The app folders are tried only while
// APP_HANDLE holds a handle. Computed on every call, never created.
std::filesystem::path data_dir();
// The log folder: local data folder of the identifier, then "logs"; nullopt
// when it cannot be determined (no handle, or no base folder).
std::optional<std::filesystem::path> log_dir();
// The framework's resource folder: the folder of the running executable.
std::optional<std::filesystem::path> resource_dir();
// The shell's own resources: resource_dir()/resources.
std::optional<std::filesystem::path> resources_folder();

}  // namespace tovrin::app
