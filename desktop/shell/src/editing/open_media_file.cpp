#include "editing/open_media_file.hpp"

#include "platform/shell_open.hpp"

namespace tovrin::editing {

namespace fs = std::filesystem;

app::Outcome open_media_file(std::uint64_t file_id, std::string_view kind,
                             const ResolverOptions& resolver, const OpenWithDefault& open) {
  if (!native_file_request_path(kind, file_id)) {
    return app::Outcome::failure("Unknown native preview endpoint kind: " + std::string(kind));
  }
  std::string error;
  auto file = resolve_native_file(kind, file_id, &error, resolver);
  if (!file) {
    return app::Outcome::failure("The file's place on this computer is not known: " + error);
  }
  // Only a file on this computer is opened; a server's answer of anything
  // else (a relative path, a URL, a folder) is said, never followed.
  const fs::path path(file->path);
  std::error_code ec;
  if (!path.is_absolute() || !fs::is_regular_file(path, ec)) {
    return app::Outcome::failure("The file is not on this computer: " + file->path);
  }
  const auto failed = open ? open(path) : platform::shell_open_file(path);
  if (failed) return app::Outcome::failure("Failed to open file: " + *failed);
  return app::Outcome::success();
}

}  // namespace tovrin::editing
