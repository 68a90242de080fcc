// Asks the local sync server which file on disk stands behind a library id:
// one hand-written HTTP/1.1 request over a fresh loopback connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::editing {

inline constexpr std::string_view kEditImage = "edit-image";
inline constexpr std::string_view kEditVideo = "edit-video";

struct NativePreviewFileResponse {
  std::string path;
  std::string filename;
  std::string mime_type;
  std::uint64_t size = 0;
  bool operator==(const NativePreviewFileResponse&) const = default;
};

struct ResolverOptions {
  // Bounds each wait for data, not the whole exchange.
  std::chrono::milliseconds receive_timeout{10000};
  // Where .port and .session_token are read; empty: the app's data folder.
  std::optional<std::filesystem::path> data_folder;
};

// nullopt with the failure text in *error.
std::optional<NativePreviewFileResponse> resolve_native_file(std::string_view kind,
                                                             std::uint64_t file_id,
                                                             std::string* error,
                                                             const ResolverOptions& options = {});

// The request path for a kind, nullopt for an unknown kind.
std::optional<std::string> native_file_request_path(std::string_view kind, std::uint64_t file_id);
std::string build_resolver_request(const std::string& request_path, std::uint16_t port,
                                   const std::string& token);
// Everything after the bytes are read: UTF-8 test, status test, body, record.
std::optional<NativePreviewFileResponse> interpret_resolver_response(std::string_view response,
                                                                     std::string* error);
// The strict reading of the JSON body (object or four-element array form).
std::optional<NativePreviewFileResponse> parse_native_preview_file_response(std::string_view body,
                                                                            std::string* error);

}  // namespace tovrin::editing
