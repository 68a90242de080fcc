// UTF-8 checks and the lossy conversion used wherever bytes from the system
// (paths, program output) become text for the interface or a log.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovrin::platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// A path's text with anything that is not valid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace tovrin::platform
