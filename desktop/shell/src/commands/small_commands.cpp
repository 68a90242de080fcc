/*
 * Bodies of the shell's small commands, each returning an app::Outcome: opening a web link or a
 * folder with the desktop's own programs, reading the session token and backend port from the data
 * folder, and fixed answers for commands this platform does not support natively. The token and
 * port are read again from the data folder on every call, not held between calls.
 */
#include "commands/small_commands.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "app/app_state.hpp"
#include "app/server_files.hpp"
#include "platform/os_error.hpp"
#include "platform/shell_open.hpp"

namespace tovrin::commands {
namespace {

// The folder to show for `target`: itself, or for anything that is not a
// folder its containing folder, so a file is revealed and never run.
std::filesystem::path folder_to_show(const std::filesystem::path& target) {
  // A failed check leaves ec set and counts as not a folder; if absolute() fails as well, the path
  // is used as given.
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) return target;
  auto absolute = std::filesystem::absolute(target, ec);
  if (ec) absolute = target;
  return absolute.parent_path();
}

}  // namespace

app::Outcome open_url(const std::string& url) {
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    return app::Outcome::failure("Only http/https URLs are supported");
  }
  // Read afresh, as the page's token is: a server restart writes a new one.
  const auto token = app::read_session_token(app::data_dir());
  // A token that cannot be read is passed on as an empty string.
  if (auto err = platform::shell_open_url(url, token.ok ? token.token : std::string())) {
    // The token refusal is returned as it is, without the generic prefix.
    if (*err == platform::kSecretUrlRefused) return app::Outcome::failure(*err);
    return app::Outcome::failure("Failed to open URL: " + *err);
  }
  return app::Outcome::success();
}

app::Outcome open_folder(const std::string& path) {
  struct stat st {};
  // Any stat failure gives this message, and stat follows links, so a link to a missing target
  // fails here too.
  if (::stat(path.c_str(), &st) != 0) {
    return app::Outcome::failure("Folder does not exist: " + path);
  }
  if (auto err = platform::open_in_file_manager(folder_to_show(path))) {
    return app::Outcome::failure("Failed to open folder " + path + ": " + *err);
  }
  return app::Outcome::success();
}

app::Outcome open_data_folder() {
  const auto folder = app::data_dir();
  std::error_code ec;
  // create_directories reports no error when the folder already exists, so this fails only when
  // creation itself fails.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return app::Outcome::failure("Cannot create data folder " + folder.string() + ": " +
                                 platform::os_error_text(ec));
  }
  if (auto err = platform::open_in_file_manager(folder)) {
    return app::Outcome::failure("Failed to open folder: " + *err);
  }
  return app::Outcome::success();
}

app::Outcome get_api_token() {
  auto read = app::read_session_token(app::data_dir());
  if (!read.ok) return app::Outcome::failure(read.error);
  return app::Outcome::success(read.token);
}

app::Outcome get_backend_port() {
  auto read = app::read_backend_port(app::data_dir());
  if (!read.ok) return app::Outcome::failure(read.error);
  return app::Outcome::success(read.port);
}

// Always succeeds, with a null value.
app::Outcome get_wifi_ssid() { return app::Outcome::success(nullptr); }

app::Outcome preview_heic_file() {
  return app::Outcome::failure("Native HEIC preview is only supported on macOS");
}

app::Outcome preview_media_file() {
  return app::Outcome::failure("Native media preview is only supported on macOS");
}

}  // namespace tovrin::commands
