#include "platform/outbound_url.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// Tabs and line breaks dropped (a browser drops them anywhere in a URL), as UTF-8.
std::string without_breaks(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') kept.push_back(c);
  }
  return utf8_lossy(kept);
}

// The text as a browser reads it, widened to every part of the URL: no tab or
// line break, compatibility forms folded (full-width to ASCII), one letter case,
// nothing a host's mapping drops.
std::string as_read(std::string_view text) {
  const std::string kept = without_breaks(text);
  gchar* folded = g_utf8_casefold(kept.c_str(), static_cast<gssize>(kept.size()));
  gchar* normal = g_utf8_normalize(folded, -1, G_NORMALIZE_NFKC);
  gchar* again = g_utf8_casefold(normal, -1);  // NFKC can make capitals (U+210C to H)
  std::string out = without_ignored(again);
  g_free(again);
  g_free(normal);
  g_free(folded);
  return out;
}

// What a domain name's nontransitional mapping keeps as it is where case
// folding would change it: sharp s, final sigma and the two joiners. A host
// keeps them non-ASCII, so its ASCII form holds what stands around them.
bool kept_by_domain_mapping(gunichar c) {
  return c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D;
}

// One round of the domain mapping on valid UTF-8: each letter folded to one
// case (locale-free), the deviations above kept.
std::string folded_for_domain(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0';) {
    const char* next = g_utf8_next_char(p);
    if (kept_by_domain_mapping(g_utf8_get_char(p))) {
      out.append(p, next);
    } else {
      gchar* folded = g_utf8_casefold(p, next - p);
      out += folded;
      g_free(folded);
    }
    p = next;
  }
  return out;
}

// The characters that end a host in a URL (a browser's forbidden host code
// points, percent and the controls).
bool ends_host(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  for (char stop : std::string_view("#%/:<>?@[\\]^|")) {
    if (c == static_cast<unsigned char>(stop)) return true;
  }
  return false;
}

// Punycode (RFC 3492) of one label's code points. Its cost is the label's
// length times its distinct non-ASCII characters; a label beyond
// kMaxPunycodeSteps gets its ASCII part only, where a split secret comes back
// whole. A DNS label (at most 63 characters) stays far below the bound.
constexpr std::uint64_t kMaxPunycodeSteps = std::uint64_t{1} << 14;

std::string punycode(const std::vector<gunichar>& label) {
  constexpr std::uint64_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  auto digit = [](std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
  auto adapt = [&](std::uint64_t delta, std::uint64_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint64_t k = 0;
    for (; delta > ((kBase - kTmin) * kTmax) / 2; k += kBase) delta /= kBase - kTmin;
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
  };
  std::string out;
  std::vector<gunichar> wide;
  for (gunichar c : label) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      wide.push_back(c);
    }
  }
  const std::size_t basic = out.size();
  if (basic > 0) out.push_back('-');
  std::sort(wide.begin(), wide.end());
  wide.erase(std::unique(wide.begin(), wide.end()), wide.end());
  if (static_cast<std::uint64_t>(label.size()) * wide.size() > kMaxPunycodeSteps) return out;
  std::uint64_t n = 0x80, delta = 0, bias = 72, handled = basic;
  for (gunichar m : wide) {
    delta += (m - n) * (handled + 1);
    n = m;
    for (gunichar c : label) {
      if (c < n) ++delta;
      if (c != n) continue;
      std::uint64_t q = delta;
      for (std::uint64_t k = kBase;; k += kBase) {
        const std::uint64_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

// A host as a browser looks it up (UTS 46, nontransitional): mapped, split at
// its dots, each label with a non-ASCII character in its punycode form.
std::string host_to_ascii(std::string_view host) {
  const std::string text(host);
  const std::string folded = folded_for_domain(text.c_str());
  gchar* normal = g_utf8_normalize(folded.c_str(), -1, G_NORMALIZE_NFKC);
  const std::string mapped = without_ignored(folded_for_domain(normal).c_str());
  g_free(normal);
  std::string out;
  std::vector<gunichar> label;
  bool wide = false;
  auto end_label = [&] {
    if (wide) {
      out += "xn--" + punycode(label);
    } else {
      for (gunichar c : label) out.push_back(static_cast<char>(c));
    }
    label.clear();
    wide = false;
  };
  for (const char* p = mapped.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '.' || c == 0x3002) {  // the ideographic full stop separates labels too
      end_label();
      out.push_back('.');
    } else {
      label.push_back(c);
      wide = wide || c >= 0x80;
    }
  }
  end_label();
  return out;
}

// Whether the ASCII form of any stretch of `text` that could be a host holds
// `wanted`. Every part of the URL is read this way: it can only find more.
bool in_ascii_hosts(std::string_view text, std::string_view wanted) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    bool wide = false;
    while (end < text.size() && !ends_host(static_cast<unsigned char>(text[end]))) {
      wide = wide || static_cast<unsigned char>(text[end]) >= 0x80;
      ++end;
    }
    if (wide && host_to_ascii(text.substr(start, end - start)).find(wanted) != std::string::npos) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

bool carries_secret(std::string_view url, std::string_view secret) {
  if (secret.empty()) return false;
  const std::string wanted = as_read(secret);
  // Two readings decoded side by side: folded first (a full-width '%' decodes),
  // and as written (a host's sharp s stays in its punycode form).
  std::string text = as_read(url);
  std::string written = without_breaks(url);
  // Each round reads the whole text again, and a '%25' nested in itself peels
  // off one level a round: past the bound the URL is refused, not read on, so
  // a hostile one costs a few readings, not the square of its length.
  for (std::size_t round = 0; round <= kMaxDecodeRounds; ++round) {
    if (text.find(wanted) != std::string::npos || in_ascii_hosts(text, wanted) ||
        in_ascii_hosts(written, wanted)) {
      return true;
    }
    std::string next = as_read(percent_decode(text));
    std::string next_written = without_breaks(percent_decode(written));
    if (next == text && next_written == written) return false;
    text = std::move(next);
    written = std::move(next_written);
  }
  return true;
}

}  // namespace tovrin::platform
