/*
 * Resolves the user's folders from XDG environment variables, falling back to paths under the home
 * folder. The home folder itself comes from HOME, else from the passwd entry. The executable's
 * folder comes from the /proc/self/exe link.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tovrin::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // Unset and empty are treated alike, so both lead to the fallback.
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  // The XDG rules ignore relative values.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> under_home(const char* rel) {
  auto home = profile_folder();
  if (!home) return std::nullopt;
  return *home / rel;
}

}  // namespace

std::optional<std::filesystem::path> profile_folder() {
  if (auto h = absolute_env("HOME")) return h;
  struct passwd pw {};
  struct passwd* out = nullptr;
  // getpwuid_r writes the entry's strings into buf; if the buffer is too small the call fails and
  // nullopt is returned.
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &out) == 0 && out != nullptr && out->pw_dir &&
      out->pw_dir[0] == '/') {
    return std::filesystem::path(out->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> local_app_data_folder() {
  if (auto p = absolute_env("XDG_DATA_HOME")) return p;
  return under_home(".local/share");
}

std::optional<std::filesystem::path> roaming_app_data_folder() {
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return p;
  return under_home(".config");
}

std::optional<std::filesystem::path> cache_folder() {
  if (auto p = absolute_env("XDG_CACHE_HOME")) return p;
  return under_home(".cache");
}

std::optional<std::filesystem::path> executable_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

}  // namespace tovrin::platform
