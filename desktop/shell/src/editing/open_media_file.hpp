// Opening a library file with the desktop's default application (the system
// player): the file itself, by the path the local sync server gives for it,
// handed over as a file: link. Never a URL of the local API, which would
// need the session token on the handler's command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/outcome.hpp"
#include "editing/native_file_resolver.hpp"

namespace tovrin::editing {

// Opens a path with its default application; nullopt on success, else why not.
using OpenWithDefault = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// `kind` is the resolver's ("edit-image" or "edit-video"). Answers null once
// the desktop took the file; else "Unknown native preview endpoint kind: {}",
// "The file's place on this computer is not known: {resolver's text}",
// "The file is not on this computer: {path}" or "Failed to open file: {}".
app::Outcome open_media_file(std::uint64_t file_id, std::string_view kind,
                             const ResolverOptions& resolver = {},
                             const OpenWithDefault& open = {});

}  // namespace tovrin::editing
