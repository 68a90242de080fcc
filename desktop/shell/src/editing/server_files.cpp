/*
 * Reads the local sync server's .port and .session_token from a data folder with plain POSIX I/O,
 * keeping a file only when all of it is valid UTF-8. read_text reports failure through errno, with
 * 0 reserved for bad UTF-8, and read_error_text turns that code into text. A missing or blank
 * .port falls back to kDefaultBackendPort, while an unreadable token is always an error.
 */
#include "editing/server_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::editing {
namespace {

constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// Whole file as UTF-8 text; on failure nullopt, *err_no set (0 for bad UTF-8).
std::optional<std::string> read_text(const std::filesystem::path& path, int* err_no) {
  // O_CLOEXEC keeps the descriptor out of programs the process starts later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err_no = errno;
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read cut short by a signal is retried rather than taken as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err_no = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // UTF-8 is checked once over the whole content, so a character split across two 4096-byte reads
  // is not misjudged.
  if (!platform::is_valid_utf8(out)) {
    *err_no = 0;
    return std::nullopt;
  }
  return out;
}

// No errno value is 0, so 0 can only mean the UTF-8 check failed.
std::string read_error_text(int err_no) {
  return err_no == 0 ? std::string(kNotUtf8) : platform::os_error_text(err_no);
}

}  // namespace

// Only these six ASCII characters are stripped; an all-whitespace text yields an empty view.
std::string_view trim_whitespace(std::string_view text) {
  const auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && ws(text.front())) text.remove_prefix(1);
  while (!text.empty() && ws(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> read_session_token(const std::filesystem::path& data_folder,
                                              std::string* error) {
  const auto path = data_folder / ".session_token";
  int err_no = 0;
  auto text = read_text(path, &err_no);
  if (!text) {
    if (error) {
      *error = "Cannot read token at " + platform::path_text(path) + ": " + read_error_text(err_no);
    }
    return std::nullopt;
  }
  // Trimming drops a trailing newline, so the token is used without it.
  return std::string(trim_whitespace(*text));
}

std::optional<std::uint16_t> parse_port_text(std::string_view text, std::string* reason) {
  // One leading plus is accepted: "+8123" gives 8123, while "+" alone and "-5" fail as invalid
  // digits.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) {
    if (reason) *reason = "invalid digit found in string";
    return std::nullopt;
  }
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      if (reason) *reason = "invalid digit found in string";
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checking after every digit stops the value at 655359 at most, so it cannot overflow; "65536"
    // fails as too large, and "00080" gives 80.
    if (value > 65535) {
      if (reason) *reason = "number too large to fit in target type";
      return std::nullopt;
    }
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> read_backend_port(const std::filesystem::path& data_folder,
                                               std::string* error) {
  const auto path = data_folder / ".port";
  int err_no = 0;
  auto text = read_text(path, &err_no);
  if (!text) {
    // Only a missing file means the default; any other read error, such as a permission failure,
    // is reported.
    if (err_no == ENOENT) return kDefaultBackendPort;
    if (error) {
      *error = "Cannot read .port at " + platform::path_text(path) + ": " + read_error_text(err_no);
    }
    return std::nullopt;
  }
  const auto trimmed = trim_whitespace(*text);
  if (trimmed.empty()) return kDefaultBackendPort;
  std::string reason;
  auto port = parse_port_text(trimmed, &reason);
  // The error text is set only on a parse failure; the result is returned either way.
  if (!port && error) *error = "Invalid port value in .port file: " + reason;
  return port;
}

}  // namespace tovrin::editing
