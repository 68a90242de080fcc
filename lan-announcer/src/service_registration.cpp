/*
 * Validates a service's type, names and TXT pairs before the responder builds records from them,
 * and encodes the TXT rdata. It also makes the next candidate name after a conflict. numbered()
 * reads an existing counter suffix, and renamed() raises that counter or starts at 2, trimming the
 * base so the result fits one label.
 */
#include "service_registration.h"

#include <charconv>

namespace tovrin::announcer {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // A byte of the form 10xxxxxx continues a sequence, so the cut backs up to the start of its
  // character; for example, 61 ASCII bytes followed by a two-byte character, with max 62, keeps
  // only the 61 ASCII bytes.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

// Splits "base<open>N<close>" into base and N when N >= 2; otherwise nothing.
std::optional<std::pair<std::string_view, unsigned>> numbered(std::string_view text,
                                                              std::string_view open,
                                                              std::string_view close) {
  if (!text.ends_with(close)) return std::nullopt;
  const std::string_view body = text.substr(0, text.size() - close.size());
  const auto at = body.rfind(open);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = body.substr(at + open.size());
  // Six digits or fewer keeps from_chars within unsigned range, and a leading zero makes "name
  // (02)" count as unnumbered, so it becomes "name (02) (2)".
  if (digits.empty() || digits.size() > 6 || digits.front() == '0') return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A value of 1 is unnumbered too: "name (1)" gives "name (1) (2)".
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 2) return std::nullopt;
  return std::make_pair(body.substr(0, at), value);
}

std::string renamed(std::string_view text, std::string_view open, std::string_view close) {
  std::string_view base = text;
  unsigned number = 2;
  if (const auto parts = numbered(text, open, close)) {
    base = parts->first;
    number = parts->second + 1;
  }
  const std::string tail = std::string(open) + std::to_string(number) + std::string(close);
  // The base is shortened, never the tail, so the counter survives; for example, "Studio (9)"
  // splits into base "Studio" and tail " (10)", giving "Studio (10)".
  return std::string(cut_utf8(base, kMaxLabelLength - tail.size())) + tail;
}

}  // namespace

DnsName ServiceDescription::type_name() const {
  // A type that fails to parse yields an empty name rather than an error.
  return DnsName::from_dotted(service_type).value_or(DnsName());
}

DnsName ServiceDescription::instance_full_name() const {
  return type_name().with_prefix(instance_name);
}

DnsName ServiceDescription::host_dns_name() const {
  return DnsName::from_dotted(host_name).value_or(DnsName());
}

std::variant<ServiceDescription, std::string> describe_service(
    std::string service_type, std::string instance_name, std::string host_name,
    std::vector<IpAddress> addresses, std::uint16_t port, std::map<std::string, std::string> txt) {
  for (const auto& [key, value] : txt) {
    for (const char c : key) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        return "TXT key \"" + key + "\" is not ASCII";
      }
    }
    // Each TXT string carries a one-byte length, so the key, the '=' and the value together must
    // fit in 255 bytes.
    if (key.size() + 1 + value.size() > 255) {
      return "TXT pair \"" + key + "\" is longer than 255 bytes";
    }
  }
  // After the per-pair check no length byte gets clamped, so the encoded size is exact.
  if (encode_txt(txt).size() > kMaxTxtRecordLength) {
    return "TXT record is longer than " + std::to_string(kMaxTxtRecordLength) + " bytes";
  }
  if (instance_name.empty() || instance_name.size() > kMaxLabelLength) {
    return "instance name must be 1 to 63 bytes long";
  }
  const auto host = DnsName::from_dotted(host_name);
  if (!host || host->empty()) return "invalid host name \"" + host_name + "\"";
  // The service type and addresses are not checked here; register_service runs check_service_type
  // on the type.
  ServiceDescription description{std::move(service_type),
                                 std::move(instance_name),
                                 std::move(host_name),
                                 std::move(addresses),
                                 port,
                                 std::move(txt)};
  return description;
}

std::optional<std::string> check_service_type(std::string_view service_type) {
  const std::string quoted = "\"" + std::string(service_type) + "\"";
  std::string_view label;
  if (service_type.ends_with("._tcp.local.")) {
    // Both suffixes are 12 bytes long; for example, "_tovrin._tcp.local." leaves "_tovrin", which
    // becomes "tovrin" once the underscore is removed.
    label = service_type.substr(0, service_type.size() - 12);
  } else if (service_type.ends_with("._udp.local.")) {
    label = service_type.substr(0, service_type.size() - 12);
  } else {
    return "service type " + quoted + " must end with ._tcp.local. or ._udp.local.";
  }
  if (label.empty() || label.front() != '_') {
    return "service type " + quoted + " must begin with an underscore";
  }
  label.remove_prefix(1);
  // One below the label limit leaves room for the underscore.
  if (label.find('.') != std::string_view::npos || label.empty() ||
      label.size() > kMaxLabelLength - 1) {
    return "service type " + quoted + " must hold one service label";
  }
  bool letter = false;
  for (const char c : label) letter = letter || is_letter(c);
  if (!letter) return "service type " + quoted + " must contain a letter";
  if (label.front() == '-' || label.back() == '-') {
    return "service type " + quoted + " must not begin or end with a hyphen";
  }
  if (label.find("--") != std::string_view::npos) {
    return "service type " + quoted + " must not contain two hyphens in a row";
  }
  return std::nullopt;
}

std::vector<std::uint8_t> encode_txt(const std::map<std::string, std::string>& txt) {
  std::vector<std::uint8_t> rdata;
  for (const auto& [key, value] : txt) {
    const std::size_t length = key.size() + 1 + value.size();
    // Writes the length byte and then key, '=' and value; std::map iterates keys in sorted order,
    // so equal TXT maps encode to equal bytes.
    rdata.push_back(static_cast<std::uint8_t>(length > 255 ? 255 : length));
    rdata.insert(rdata.end(), key.begin(), key.end());
    rdata.push_back('=');
    rdata.insert(rdata.end(), value.begin(), value.end());
  }
  if (rdata.empty()) rdata.push_back(0);
  return rdata;
}

std::string next_instance_name(std::string_view name) { return renamed(name, " (", ")"); }

std::string next_host_name(std::string_view host_name) {
  const auto dot = host_name.find('.');
  const std::string_view first = host_name.substr(0, dot);
  const std::string_view rest =
      dot == std::string_view::npos ? std::string_view() : host_name.substr(dot);
  // Only the first label changes, and the empty close string makes any trailing "-N" the counter:
  // "desk-9.local." gives "desk-10.local.".
  return renamed(first, "-", "") + std::string(rest);
}

}  // namespace tovrin::announcer
