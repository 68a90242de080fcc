/*
 * Holds DNS names as lists of labels. It parses them from dotted text, checks them against the
 * label and wire-length limits and writes them in uncompressed wire form. It also compares them
 * without regard to case, folding only ASCII A-Z.
 */
#include "dns_name.h"

namespace tovrin::announcer {

namespace {
// Only ASCII capitals fold; every other byte compares exactly.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool labels_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold(c);
  return out;
}

std::optional<DnsName> DnsName::from_dotted(std::string_view text) {
  // One trailing dot is dropped, so "a.b." and "a.b" give the same labels, and both "." and ""
  // give the root with no labels.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  std::vector<std::string> labels;
  while (!text.empty()) {
    const auto dot = text.find('.');
    const std::string_view label = text.substr(0, dot);
    // A leading dot or ".." inside the text yields an empty label and is rejected.
    if (label.empty()) return std::nullopt;
    labels.emplace_back(label);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
    if (text.empty()) return std::nullopt;  // "a..": an empty label before the root
  }
  DnsName name(std::move(labels));
  if (!name.valid()) return std::nullopt;
  return name;
}

bool DnsName::valid() const {
  for (const auto& label : labels_) {
    if (label.empty() || label.size() > kMaxLabelLength) return false;
  }
  return wire_length() <= kMaxNameWireLength;
}

// One length byte and the bytes of each label, plus the final zero byte; "ab.c" gives 1+2 + 1+1 +
// 1 = 6.
std::size_t DnsName::wire_length() const {
  std::size_t length = 1;
  for (const auto& label : labels_) length += 1 + label.size();
  return length;
}

// The root has no labels and is shown as ".".
std::string DnsName::to_text() const {
  std::string text;
  for (const auto& label : labels_) {
    text += label;
    text += '.';
  }
  return text.empty() ? "." : text;
}

// Each length is cast to one byte, so the labels must already be within kMaxLabelLength, as valid
// checks.
void DnsName::append_wire(std::vector<std::uint8_t>& out) const {
  for (const auto& label : labels_) {
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
  }
  out.push_back(0);
}

// Nothing is checked here; the result can exceed the limits until valid() is called on it.
DnsName DnsName::with_prefix(std::string label) const {
  std::vector<std::string> labels;
  labels.reserve(labels_.size() + 1);
  labels.push_back(std::move(label));
  labels.insert(labels.end(), labels_.begin(), labels_.end());
  return DnsName(std::move(labels));
}

// Drops the first first_label labels, so suffix(1) of a.b.c is b.c; an index past the end gives
// the root.
DnsName DnsName::suffix(std::size_t first_label) const {
  if (first_label >= labels_.size()) return DnsName();
  return DnsName(
      std::vector<std::string>(labels_.begin() + static_cast<long>(first_label), labels_.end()));
}

bool DnsName::operator==(const DnsName& other) const {
  if (labels_.size() != other.labels_.size()) return false;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    if (!labels_equal(labels_[i], other.labels_[i])) return false;
  }
  return true;
}

}  // namespace tovrin::announcer
