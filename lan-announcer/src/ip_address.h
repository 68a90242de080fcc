#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::announcer {

enum class IpFamily { v4, v6 };

// An IPv4 or IPv6 address in network byte order; IPv4 uses the first four bytes.
struct IpAddress {
  IpFamily family = IpFamily::v4;
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static IpAddress v6(const std::array<std::uint8_t, 16>& bytes);

  // Dotted IPv4 or IPv6 text; nothing else (no zone suffix, no surrounding blanks).
  static std::optional<IpAddress> parse(std::string_view text);

  std::size_t size() const { return family == IpFamily::v4 ? 4 : 16; }
  std::string to_string() const;

  bool is_ipv6_link_local() const;
  bool is_multicast() const;
  // True when both lie in the same network of the given prefix length.
  bool same_network(const IpAddress& other, int prefix_length) const;

  friend bool operator==(const IpAddress& a, const IpAddress& b) {
    return a.family == b.family && a.bytes == b.bytes;
  }
};

}  // namespace tovrin::announcer
