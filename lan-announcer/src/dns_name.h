#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::announcer {

inline constexpr std::size_t kMaxLabelLength = 63;
inline constexpr std::size_t kMaxNameWireLength = 255;

// A domain name as its labels, root excluded. Labels are raw bytes (UTF-8 in practice);
// comparisons fold ASCII case only, as multicast DNS does.
class DnsName {
 public:
  DnsName() = default;
  explicit DnsName(std::vector<std::string> labels) : labels_(std::move(labels)) {}

  // "a.b.local." or "a.b.local" split at every dot; empty or oversized labels are refused.
  static std::optional<DnsName> from_dotted(std::string_view text);

  const std::vector<std::string>& labels() const { return labels_; }
  bool empty() const { return labels_.empty(); }
  // Every label 1..63 bytes and at most 255 bytes on the wire.
  bool valid() const;
  std::size_t wire_length() const;
  std::string to_text() const;
  // Uncompressed wire form, ending with the root label.
  void append_wire(std::vector<std::uint8_t>& out) const;

  DnsName with_prefix(std::string label) const;
  DnsName suffix(std::size_t first_label) const;

  bool operator==(const DnsName& other) const;

 private:
  std::vector<std::string> labels_;
};

bool labels_equal(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);

}  // namespace tovrin::announcer
