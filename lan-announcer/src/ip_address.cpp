/*
 * Builds, parses, prints and compares IPv4 and IPv6 addresses, using inet_pton and inet_ntop for
 * the text forms.
 */
#include "ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace tovrin::announcer {

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress address;
  address.family = IpFamily::v4;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  return address;
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& bytes) {
  IpAddress address;
  address.family = IpFamily::v6;
  address.bytes = bytes;
  return address;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton needs a terminated string; anything longer than an IPv6 text is not an address.
  if (text.empty() || text.size() > INET6_ADDRSTRLEN) return std::nullopt;
  const std::string copy(text);
  // An embedded NUL would end the C string early and let a prefix of the text parse as the whole.
  if (copy.find('\0') != std::string::npos) return std::nullopt;
  IpAddress address;
  // IPv4 is tried first; on success its four bytes fill the start of the array, whose other bytes
  // stay zero.
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
    address.family = IpFamily::v4;
    return address;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
    address.family = IpFamily::v6;
    return address;
  }
  return std::nullopt;
}

std::string IpAddress::to_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family == IpFamily::v4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
  return text;
}

bool IpAddress::is_ipv6_link_local() const {
  // Matches fe80::/10: first byte 0xfe and the top two bits of the second byte equal to 10.
  return family == IpFamily::v6 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

bool IpAddress::is_multicast() const {
  return family == IpFamily::v4 ? (bytes[0] & 0xf0) == 0xe0 : bytes[0] == 0xff;
}

bool IpAddress::same_network(const IpAddress& other, int prefix_length) const {
  if (family != other.family) return false;
  const int bits = static_cast<int>(size()) * 8;
  // Out-of-range prefixes are clamped, so a negative prefix matches any two addresses of the same
  // family.
  if (prefix_length < 0) prefix_length = 0;
  if (prefix_length > bits) prefix_length = bits;
  int i = 0;
  for (; prefix_length >= 8; prefix_length -= 8, ++i) {
    if (bytes[i] != other.bytes[i]) return false;
  }
  if (prefix_length == 0) return true;
  const std::uint8_t mask = static_cast<std::uint8_t>(0xff << (8 - prefix_length));
  return (bytes[i] & mask) == (other.bytes[i] & mask);
}

}  // namespace tovrin::announcer
