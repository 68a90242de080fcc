#include "platform/outbound_url.hpp"

#include <glib.h>

#include <string>
#include <utility>

#include "platform/percent_decode.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::platform {
namespace {

// What a browser's domain mapping drops from a host without a trace (soft
// hyphen, zero-width space, word joiner, variation selectors, byte-order
// mark, shorthand format controls), so "3f\u00AD9a.example" looks up "3f9a".
constexpr std::pair<gunichar, gunichar> kIgnoredInHosts[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x180B, 0x180D},   {0x180F, 0x180F},
    {0x200B, 0x200B}, {0x2060, 0x2060},   {0x2064, 0x2064},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF}, {0x1BCA0, 0x1BCA3}, {0xE0100, 0xE01EF},
};

bool ignored_in_hosts(gunichar c) {
  for (const auto& [first, last] : kIgnoredInHosts) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

// Valid UTF-8 in, without the characters a host's mapping drops.
std::string without_ignored(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0';) {
    const char* next = g_utf8_next_char(p);
    if (!ignored_in_hosts(g_utf8_get_char(p))) out.append(p, next);
    p = next;
  }
  return out;
}

// The text as a browser reads it, widened to every part of the URL: no tab or
// line break, compatibility forms folded (full-width to ASCII), one letter case,
// nothing a host's mapping drops.
std::string as_read(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') kept.push_back(c);
  }
  kept = utf8_lossy(kept);
  gchar* folded = g_utf8_casefold(kept.c_str(), static_cast<gssize>(kept.size()));
  gchar* normal = g_utf8_normalize(folded, -1, G_NORMALIZE_NFKC);
  gchar* again = g_utf8_casefold(normal, -1);  // NFKC can make capitals (U+210C to H)
  std::string out = without_ignored(again);
  g_free(again);
  g_free(normal);
  g_free(folded);
  return out;
}

}  // namespace

bool carries_secret(std::string_view url, std::string_view secret) {
  if (secret.empty()) return false;
  const std::string wanted = as_read(secret);
  std::string text = as_read(url);
  // Each round decodes at least one '%' or ends; the bound only guards against
  // a folding that would make new ones for ever, and refuses then.
  for (std::size_t round = 0; round <= url.size(); ++round) {
    if (text.find(wanted) != std::string::npos) return true;
    std::string next = as_read(percent_decode(text));
    if (next == text) return false;
    text = std::move(next);
  }
  return true;
}

}  // namespace tovrin::platform
