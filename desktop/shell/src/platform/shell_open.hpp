// Opening things with the desktop's default handlers (Linux: GIO, which
// follows the freedesktop default applications).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovrin::platform {

// Opens a URL, or a file path, with its default handler. nullopt on success,
// else "The desktop could not open the target ({reason})".
std::optional<std::string> shell_open(const std::string& target);

// Shows a folder in the desktop's file manager (the default handler for
// folders); does not wait for it. nullopt on success, else the error text.
std::optional<std::string> open_in_file_manager(const std::filesystem::path& folder);

}  // namespace tovrin::platform
