// Byte copies between open files, and a copy that replaces its target only
// once the new content is complete.
#pragma once

#include <filesystem>
#include <string>

namespace tovrin::platform {

// Copies from the current offset of `in` to its end into `out`; 0 or an errno.
int copy_file_contents(int in, int out);

// Copies `from` to a temporary name beside `to`, with the source's permission
// bits, then renames it over `to`: a program that is running can be replaced,
// and an interrupted copy never leaves a half-written `to`. "" or the error text.
std::string copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tovrin::platform
