// Reading the small text files the local sync server writes into the data
// folder (.port, .session_token, pid files, the failure report).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::app {

struct TextFile {
  std::optional<std::string> text;  // set when the whole file was read as UTF-8
  std::string error;                // the system's error text otherwise
  bool not_found = false;           // the file does not exist
};

// Small state files are far below this; anything larger is not one of them.
inline constexpr std::size_t kSmallFileLimit = 64 * 1024;

// The whole file as UTF-8 text; content that is not UTF-8 is an error. Only a
// regular file of at most `limit` bytes is read, and opening never blocks (a
// FIFO or device of that name is refused, not waited on).
TextFile read_text_file(const std::filesystem::path& path, std::size_t limit = kSmallFileLimit);

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim_whitespace(std::string_view text);

// A decimal unsigned 16-bit number with one optional leading "+". On failure
// `reason` names why: an invalid digit, or a number too large.
std::optional<std::uint16_t> parse_port(std::string_view text, std::string* reason = nullptr);
// A decimal signed 32-bit number with one optional leading "+" or "-".
std::optional<std::int32_t> parse_pid(std::string_view text);

inline constexpr std::uint16_t kDefaultBackendPort = 7826;

struct TokenRead {
  bool ok = false;
  std::string token;  // trimmed; may be empty
  std::string error;  // "Cannot read token at {}: {}"
};
// .session_token in the data folder, read anew on every call.
TokenRead read_session_token(const std::filesystem::path& data_folder);

struct PortRead {
  bool ok = false;
  std::uint16_t port = 0;
  std::string error;  // "Cannot read .port at {}: {}" or "Invalid port value in .port file: {}"
};
// .port in the data folder, read anew on every call; 7826 when missing or blank.
PortRead read_backend_port(const std::filesystem::path& data_folder);

}  // namespace tovrin::app
