/*
 * Reads the sync server's small state files and parses them by hand. read_text_file loads a
 * regular file under a size cap and checks that it is UTF-8, trim_whitespace strips Unicode spaces
 * from both ends, and parse_port or parse_pid turn the rest into numbers. read_session_token and
 * read_backend_port combine these steps into results that carry either a value or a message naming
 * the path.
 */
#include "app/server_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/os_error.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::app {
namespace {

constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";
constexpr const char* kTooSmall = "number too small to fit in target type";
constexpr const char* kEmpty = "cannot parse integer from empty string";

// Decodes one UTF-8 sequence at `i`; returns its length, 0 when invalid.
size_t decode_utf8(std::string_view s, size_t i, char32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len;
  char32_t v;
  char32_t min;
  // The lead byte fixes the length and the payload bits. min is the smallest value that needs that
  // length, so an overlong form such as C0 80 (value 0, below 0x80) is refused below.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, v = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, v = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, v = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  // Surrogates and values above U+10FFFF are rejected as well as overlong forms.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Digits after the sign; the value must fit in `max`.
std::optional<std::uint64_t> parse_digits(std::string_view digits, std::uint64_t max,
                                          std::string* reason, const char* overflow) {
  if (digits.empty()) {
    if (reason) *reason = kInvalidDigit;
    return std::nullopt;
  }
  std::uint64_t v = 0;
  bool too_large = false;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      if (reason) *reason = kInvalidDigit;
      return std::nullopt;
    }
    // Once the value passes max it stops growing, so it cannot wrap. The rest is still scanned, so
    // a later non-digit reports an invalid digit rather than an overflow.
    if (!too_large) {
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      if (v > max) too_large = true;
    }
  }
  if (too_large) {
    if (reason) *reason = overflow;
    return std::nullopt;
  }
  return v;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    const size_t n = decode_utf8(text, begin, &cp);
    // Stops at the first invalid sequence, which leaves bad UTF-8 untrimmed.
    if (n == 0 || !is_unicode_space(cp)) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    // A character counts only when it decodes cleanly and ends exactly at end, so a stray
    // continuation byte stops the trim. For 61 C2 A0, start steps back to C2, which decodes U+00A0
    // of length 2, and end drops to 1.
    const size_t n = decode_utf8(text, start, &cp);
    if (n == 0 || start + n != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

TextFile read_text_file(const std::filesystem::path& path, std::size_t limit) {
  TextFile out;
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer; the fstat check that follows then
  // refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    out.not_found = err == ENOENT;
    out.error = platform::os_error_text(err);
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // If fstat itself failed, st stays zeroed and is not a directory, so the message is "not a
    // regular file".
    out.error = S_ISDIR(st.st_mode) ? platform::os_error_text(EISDIR) : "not a regular file";
    ::close(fd);
    return out;
  }
  std::string text;
  char buf[8192];
  for (;;) {
    // The check runs before each read, so a file of exactly limit bytes passes. With limit 65536,
    // eight full reads reach the limit, the next read returns 0, and the file is accepted.
    if (text.size() > limit) {
      out.error = "file larger than " + std::to_string(limit) + " bytes";
      ::close(fd);
      return out;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = platform::last_os_error_text();
      ::close(fd);
      return out;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!platform::is_valid_utf8(text)) {
    out.error = "stream did not contain valid UTF-8";
    return out;
  }
  out.text = std::move(text);
  return out;
}

std::optional<std::uint16_t> parse_port(std::string_view text, std::string* reason) {
  if (text.empty()) {
    if (reason) *reason = kEmpty;
    return std::nullopt;
  }
  // Only one plus is stripped. A lone "+" leaves empty digits, which is reported as an invalid
  // digit rather than kEmpty.
  if (text.front() == '+') text.remove_prefix(1);
  auto v = parse_digits(text, std::numeric_limits<std::uint16_t>::max(), reason, kTooLarge);
  if (!v) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

std::optional<std::int32_t> parse_pid(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The negative bound is one larger so that -2147483648 fits, and the negation goes through int64
  // so the int32 conversion never sees 2^31.
  const std::uint64_t max =
      negative ? std::uint64_t{1} << 31 : std::uint64_t{std::numeric_limits<std::int32_t>::max()};
  auto v = parse_digits(text, max, nullptr, negative ? kTooSmall : kTooLarge);
  if (!v) return std::nullopt;
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(*v))
                  : static_cast<std::int32_t>(*v);
}

TokenRead read_session_token(const std::filesystem::path& data_folder) {
  const auto path = data_folder / ".session_token";
  const auto file = read_text_file(path);
  if (!file.text) {
    return {false, {}, "Cannot read token at " + path.string() + ": " + file.error};
  }
  return {true, std::string(trim_whitespace(*file.text)), {}};
}

PortRead read_backend_port(const std::filesystem::path& data_folder) {
  const auto path = data_folder / ".port";
  const auto file = read_text_file(path);
  if (!file.text) {
    // Only a missing .port falls back to the default; any other read error fails.
    if (file.not_found) return {true, kDefaultBackendPort, {}};
    return {false, 0, "Cannot read .port at " + path.string() + ": " + file.error};
  }
  const auto trimmed = trim_whitespace(*file.text);
  if (trimmed.empty()) return {true, kDefaultBackendPort, {}};
  std::string reason;
  const auto port = parse_port(trimmed, &reason);
  if (!port) return {false, 0, "Invalid port value in .port file: " + reason};
  return {true, *port, {}};
}

}  // namespace tovrin::app
