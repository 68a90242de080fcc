#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dns_name.h"
#include "ip_address.h"

namespace tovrin::announcer {

// The one service instance the responder announces.
struct ServiceDescription {
  std::string service_type;   // "_svc._tcp.local."
  std::string instance_name;  // one label, used unchanged
  std::string host_name;      // "desk.local."
  std::vector<IpAddress> addresses;
  std::uint16_t port = 0;
  std::map<std::string, std::string> txt;

  DnsName type_name() const;
  DnsName instance_full_name() const;
  DnsName host_dns_name() const;
};

inline constexpr std::size_t kMaxTxtRecordLength = 8900;

// Checks what must hold for the records to be encodable: TXT keys in ASCII, each TXT entry and
// the whole record within size, an instance label and host name that form valid DNS names.
std::variant<ServiceDescription, std::string> describe_service(
    std::string service_type, std::string instance_name, std::string host_name,
    std::vector<IpAddress> addresses, std::uint16_t port, std::map<std::string, std::string> txt);

// "_svc._tcp.local." or "_svc._udp.local." with a service label as DNS-SD allows it; the
// reason for a refusal otherwise.
std::optional<std::string> check_service_type(std::string_view service_type);

// TXT rdata: one "key=value" string a pair; a lone empty string when there are none.
std::vector<std::uint8_t> encode_txt(const std::map<std::string, std::string>& txt);

// "name" -> "name (2)", "name (2)" -> "name (3)", kept within one label.
std::string next_instance_name(std::string_view name);
// "desk" -> "desk-2", "desk-2" -> "desk-3" for the first label of a host name.
std::string next_host_name(std::string_view host_name);

}  // namespace tovrin::announcer
