#include "platform/outbound_url.hpp"

#include <glib.h>

#include <string>

#include "platform/percent_decode.hpp"
#include "platform/utf8_text.hpp"

namespace tovrin::platform {
namespace {

// The text as a browser reads it, widened to every part of the URL: no tab or
// line break, compatibility forms folded (full-width to ASCII), one letter case.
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
  std::string out = again;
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
