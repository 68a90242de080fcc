// What the file system says about a folder or a file: free space, whether
// programs may run from it, whether an entry is a link, a file's digest.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tovrin::platform {

// Bytes free for the user in the folder's file system; nullopt when unknown.
std::optional<std::uintmax_t> free_bytes(const std::filesystem::path& folder);
// The unit the file system allots space in (4096 when unknown).
std::uintmax_t allocation_unit(const std::filesystem::path& folder);
// Programs may not be run from the folder (a noexec mount).
bool mounted_noexec(const std::filesystem::path& folder);
// When the file's content or status last changed (its ctime), which no
// program can set back; nullopt when it cannot be read.
std::optional<std::chrono::nanoseconds> status_change_time(const std::filesystem::path& file);
// The entry itself is a symbolic link (not followed).
bool is_symbolic_link(const std::filesystem::path& path);
// The file's SHA-256 as 64 lower-case hex digits; nullopt when it cannot be read.
std::optional<std::string> sha256_of_file(const std::filesystem::path& file);

}  // namespace tovrin::platform
