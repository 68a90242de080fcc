/*
 * Checks and repairs UTF-8 by walking a byte string one sequence at a time through valid_sequence,
 * which is_valid_utf8 and utf8_lossy share. A lead byte decides how many continuation bytes follow
 * and narrows the range allowed for the first of them. The validator stops at the first bad
 * sequence. The lossy copy replaces each maximal bad prefix with U+FFFD and goes on right after
 * it.
 */
#include "platform/utf8_text.hpp"

#include <cstddef>
#include <cstdint>

namespace tovrin::platform {
namespace {

// Length of the valid sequence starting at i, or 0 with `bad` set to the
// number of bytes that form the maximal invalid prefix.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t c = b(i);
  *bad = 1;
  if (c < 0x80) return 1;
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c == 0xE0) {
    need = 2, lo = 0xA0;
  } else if (c >= 0xE1 && c <= 0xEC) {
    need = 2;
  } else if (c == 0xED) {
    need = 2, hi = 0x9F;  // no surrogates
  } else if (c >= 0xEE && c <= 0xEF) {
    need = 2;
  } else if (c == 0xF0) {
    need = 3, lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    need = 3;
  } else if (c == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upward are never valid leads, so each is one
    // bad byte.
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    const std::uint8_t t = b(i + k);
    const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) break;
  }
  // Only a full run of need continuation bytes succeeds; otherwise bad is k, the lead plus the
  // bytes that fitted, so 0xE0 followed by 0x80 stops at k=1 and one byte is bad.
  if (k == need + 1) return need + 1;
  *bad = k;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    const std::size_t n = valid_sequence(bytes, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    const std::size_t n = valid_sequence(bytes, i, &bad);
    if (n == 0) {
      // This is the UTF-8 encoding of U+FFFD; advancing by bad, which is at least 1, always moves
      // forward.
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace tovrin::platform
