// Opening things with the desktop's default handlers (Linux: GIO, which
// follows the freedesktop default applications). The started program gets a
// session and standard streams of its own: nothing of the app's terminal or
// output pipe reaches it, so neither ends it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::platform {

inline constexpr const char* kSecretUrlRefused =
    "Refused to open a URL that carries this app's session token";

// Opens a URL with its scheme's default handler, unless it carries `secret`
// (see carries_secret): then kSecretUrlRefused and nothing is started. Every
// URL the app hands out goes through here, so the check cannot be left out.
// nullopt on success, else "The desktop could not open the target ({reason})".
std::optional<std::string> shell_open_url(const std::string& url, std::string_view secret);

// Opens a local file with its default application, handed over as a file: link.
std::optional<std::string> shell_open_file(const std::filesystem::path& file);

// Shows a folder in the desktop's file manager (the default handler for
// folders); does not wait for it. nullopt on success, else the error text.
std::optional<std::string> open_in_file_manager(const std::filesystem::path& folder);

}  // namespace tovrin::platform
