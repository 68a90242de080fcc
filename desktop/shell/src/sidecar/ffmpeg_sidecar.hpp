// Keeps a working ffmpeg/ffprobe in the data folder's bin folder, copied from
// the bundle in the resource folder when missing, a placeholder or out of date.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::sidecar {

inline constexpr std::string_view kFfmpegTag = "[FFMPEG]";
inline constexpr const char* kOwnFfmpegMarker = "USE_MY_OWN_FFMPEG";
inline constexpr const char* kVersionFile = "FFMPEG_VERSION";
// "<sha256> <size> <installed name>" for every file the bundle installs,
// written by the build; its copy in the sidecar folder is written last, and
// installed files are checked against it (the programs' hashes at every start).
// A full check that finds every file intact writes that copy again, so files
// written after it (a restored backup) are not hashed again at the next start.
inline constexpr const char* kBundleManifest = "FFMPEG_BUNDLE_MANIFEST";
inline constexpr const char* kDefaultSourceVersion = "8.1";
// Smaller program files are placeholders of a large-file storage tool.
inline constexpr std::uintmax_t kStubLimit = 1024;

#if defined(__x86_64__)
inline constexpr const char* kTargetTriple = "x86_64-unknown-linux-gnu";
inline constexpr const char* kLibraryFolder = "linux64-lgpl-shared";
#elif defined(__aarch64__)
inline constexpr const char* kTargetTriple = "aarch64-unknown-linux-gnu";
inline constexpr const char* kLibraryFolder = "linuxarm64-lgpl-shared";
#else
#error "unsupported processor family"
#endif
inline constexpr const char* kLibraryList = "LINUX_SO_MANIFEST.txt";

struct SidecarOptions {
  std::filesystem::path data_folder;
  std::optional<std::filesystem::path> resource_dir;  // nullopt: cannot be resolved
  // A probe that has not ended, output included, by then counts as a version mismatch.
  std::chrono::milliseconds probe_limit{5000};
  // Receives each log line without its tag.
  std::function<void(const std::string&)> log;
  // Bytes free for the user in a folder; nullopt when unknown. Empty: the file system's.
  std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)> free_space;
  // Whether programs may not be run from a folder (a noexec mount). Empty: the file system's.
  std::function<bool(const std::filesystem::path&)> no_exec;
  // A file's SHA-256 (64 lower-case hex digits); nullopt when unreadable. Empty: the file system's.
  std::function<std::optional<std::string>(const std::filesystem::path&)> sha256;
  // The time now, against which the installed manifest's date is read. Empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> now;
  // Asked between the files of a copy; true ends the copy there (the shell is
  // quitting). The files copied so far stay; the next start copies the rest.
  std::function<bool()> stop;

  static SidecarOptions real();
};

bool install_ffmpeg_sidecar(const SidecarOptions& options, std::string* error);
// With the running system's options; false with the failure text in *error.
bool install_ffmpeg_sidecar(std::string* error);

// "libavcodec.so", "libavcodec.so.61": a shared library by its file name.
bool is_shared_library_name(std::string_view name);
// First non-empty line of the two texts joined (output first), trimmed.
std::string first_probe_line(const std::string& out, const std::string& err);
// The line names `program` ("ffmpeg version …") and contains the version.
bool probe_line_matches(std::string_view line, std::string_view program, std::string_view version);

}  // namespace tovrin::sidecar
