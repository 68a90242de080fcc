/*
 * Builds the DNS records one service publishes on one link. There are two shared PTR records: the
 * service type points to the instance, and the service enumeration name points to the type. Then
 * come unique SRV and TXT records for the instance and one A or AAAA record per address for the
 * host. Unique records carry the cache-flush bit. Address records get a 120-second TTL and all
 * others 4500 seconds.
 */
#include "mdns_records.h"

namespace tovrin::announcer {

namespace {

// Every record is class IN, and the unique flag is stored as the cache-flush bit, so callers pick
// it per record kind.
ResourceRecord make(DnsName name, std::uint16_t type, std::uint32_t ttl, bool unique,
                    std::vector<std::uint8_t> rdata) {
  ResourceRecord record;
  record.name = std::move(name);
  record.type = type;
  record.rrclass = kClassIn;
  record.cache_flush = unique;
  record.ttl = ttl;
  record.rdata = std::move(rdata);
  return record;
}

// The rdata of a PTR record is just the target name in DNS wire form.
std::vector<std::uint8_t> name_rdata(const DnsName& name) {
  std::vector<std::uint8_t> rdata;
  name.append_wire(rdata);
  return rdata;
}

}  // namespace

DnsName service_enumeration_name() { return DnsName({"_services", "_dns-sd", "_udp", "local"}); }

std::vector<OwnRecord> service_records(const ServiceDescription& service,
                                       const std::vector<IpAddress>& addresses) {
  const DnsName type = service.type_name();
  const DnsName instance = service.instance_full_name();
  const DnsName host = service.host_dns_name();
  std::vector<OwnRecord> records;
  records.push_back({RecordKind::service_pointer,
                     make(type, dns_type::PTR, kOtherTtlSeconds, false, name_rdata(instance))});
  records.push_back(
      {RecordKind::type_enumeration,
       make(service_enumeration_name(), dns_type::PTR, kOtherTtlSeconds, false, name_rdata(type))});
  // SRV priority 0 and weight 0.
  std::vector<std::uint8_t> srv = {0,
                                   0,
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(service.port >> 8),
                                   static_cast<std::uint8_t>(service.port)};
  // The port goes big-endian after four zero bytes, then the host name follows in wire form; for
  // example, port 8080 (0x1F90) is written as 0x1F then 0x90.
  host.append_wire(srv);
  records.push_back(
      {RecordKind::service, make(instance, dns_type::SRV, kOtherTtlSeconds, true, std::move(srv))});
  records.push_back({RecordKind::text, make(instance, dns_type::TXT, kOtherTtlSeconds, true,
                                            encode_txt(service.txt))});
  for (const auto& address : addresses) {
    const bool v4 = address.family == IpFamily::v4;
    // Copies only the first address.size() bytes of the address, so the rdata length follows the
    // address's own length rather than the full byte array.
    records.push_back({RecordKind::address,
                       make(host, v4 ? dns_type::A : dns_type::AAAA, kAddressTtlSeconds, true,
                            std::vector<std::uint8_t>(
                                address.bytes.begin(),
                                address.bytes.begin() + static_cast<long>(address.size())))});
  }
  return records;
}

}  // namespace tovrin::announcer
