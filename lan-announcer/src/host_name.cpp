#include "host_name.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace tovrin::announcer {

namespace {
// Length of the valid UTF-8 sequence at text[i], or 0 when it is invalid. Returns through
// `consumed` how many bytes form the maximal invalid prefix when invalid.
std::size_t valid_sequence(std::string_view text, std::size_t i, std::size_t& consumed) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t need;
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    need = 1;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    need = 2;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    need = 3;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) return 0;
    const unsigned char c = byte(i + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xbf;
    if (c < lo || c > hi) return 0;
    consumed = k + 1;
  }
  return need + 1;
}
}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = valid_sequence(bytes, i, consumed);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      i += consumed;
    }
  }
  return out;
}

std::optional<std::string> physical_dns_host_name() {
  std::vector<char> buffer(HOST_NAME_MAX + 1, '\0');
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  std::string_view name(buffer.data());
  // The physical DNS host name is the first label; a configured FQDN carries the domain too.
  name = name.substr(0, name.find('.'));
  return utf8_lossy(name);
}

std::string host_label(const std::map<std::string, std::string>& txt,
                       const std::optional<std::string>& computer_name) {
  if (const auto it = txt.find("host"); it != txt.end()) return it->second;
  return computer_name.value_or(std::string());
}

std::string host_name_for(std::string_view label) { return std::string(label) + ".local."; }

}  // namespace tovrin::announcer
