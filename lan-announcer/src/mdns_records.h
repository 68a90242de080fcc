#pragma once

#include <cstdint>
#include <vector>

#include "dns_packet.h"
#include "ip_address.h"
#include "service_registration.h"

namespace tovrin::announcer {

inline constexpr std::uint32_t kAddressTtlSeconds = 120;
inline constexpr std::uint32_t kOtherTtlSeconds = 4500;
inline constexpr std::uint16_t kMdnsPort = 5353;

enum class RecordKind { service_pointer, type_enumeration, service, text, address };

// A record this host is the authority for. Unique ones (SRV, TXT, A, AAAA) carry cache-flush.
struct OwnRecord {
  RecordKind kind;
  ResourceRecord record;
  bool unique() const {
    return kind == RecordKind::service || kind == RecordKind::text || kind == RecordKind::address;
  }
};

// "_services._dns-sd._udp.local."
DnsName service_enumeration_name();

// The records for one service announced with the given addresses.
std::vector<OwnRecord> service_records(const ServiceDescription& service,
                                       const std::vector<IpAddress>& addresses);

}  // namespace tovrin::announcer
