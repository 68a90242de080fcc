// The user's known folders, Linux mapping (docs/platform.md):
//   local application data  -> $XDG_DATA_HOME, else ~/.local/share
//   roaming application data -> $XDG_CONFIG_HOME, else ~/.config
//   profile                  -> $HOME, else the passwd entry
// Each returns nullopt when it cannot be determined (no absolute value found).
#pragma once

#include <filesystem>
#include <optional>

namespace tovrin::platform {

std::optional<std::filesystem::path> local_app_data_folder();
std::optional<std::filesystem::path> roaming_app_data_folder();
std::optional<std::filesystem::path> profile_folder();
std::optional<std::filesystem::path> cache_folder();  // $XDG_CACHE_HOME, else ~/.cache
// The folder that holds the running executable.
std::optional<std::filesystem::path> executable_folder();

}  // namespace tovrin::platform
