// Opening a file with the desktop's default application for its type.
// Linux: GIO's default handler for the file's URI (what the file manager does).
#pragma once

#include <filesystem>
#include <string>

namespace tovrin::platform {

// Returns false with the desktop's reason in *error when nothing could be started.
bool open_with_default_app(const std::filesystem::path& file, std::string* error);

}  // namespace tovrin::platform
