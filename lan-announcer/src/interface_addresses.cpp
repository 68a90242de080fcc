/*
 * Lists the system's network adapters with their IPv4 and IPv6 addresses through getifaddrs, and
 * filters which of those addresses may be announced. list_adapters groups the per-address entries
 * by adapter name and takes the flags and index from the first entry seen. choose_addresses then
 * keeps each address that usable_interface_address accepts. That check drops loopback and IPv4
 * link-local addresses, as well as adapters whose names match a fixed list of virtual or tunnel
 * prefixes.
 */
#include "interface_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "dns_name.h"

namespace tovrin::announcer {

namespace {

int prefix_length_of(const sockaddr* netmask, IpFamily family) {
  // Without a netmask the address counts as a single host, giving /32 or /128.
  if (netmask == nullptr) return family == IpFamily::v4 ? 32 : 128;
  const std::uint8_t* bytes;
  std::size_t size;
  if (family == IpFamily::v4) {
    bytes = reinterpret_cast<const std::uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(netmask)->sin_addr);
    size = 4;
  } else {
    bytes = reinterpret_cast<const std::uint8_t*>(
        &reinterpret_cast<const sockaddr_in6*>(netmask)->sin6_addr);
    size = 16;
  }
  int bits = 0;
  for (std::size_t i = 0; i < size; ++i) bits += __builtin_popcount(bytes[i]);
  return bits;
}

}  // namespace

std::optional<std::vector<Adapter>> list_adapters() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::vector<Adapter> adapters;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    // getifaddrs yields one entry per address, so entries are grouped by name, and the adapter's
    // flags come from the first entry for that name.
    auto adapter = std::find_if(adapters.begin(), adapters.end(),
                                [&](const Adapter& a) { return a.name == entry->ifa_name; });
    if (adapter == adapters.end()) {
      Adapter added;
      added.name = entry->ifa_name;
      // if_nametoindex gives 0 on failure, and plan_links skips adapters whose index is not
      // positive.
      added.index = static_cast<int>(if_nametoindex(entry->ifa_name));
      added.up = (entry->ifa_flags & IFF_UP) != 0;
      added.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      added.multicast = (entry->ifa_flags & IFF_MULTICAST) != 0;
      adapters.push_back(std::move(added));
      adapter = adapters.end() - 1;
    }
    const sockaddr* address = entry->ifa_addr;
    // Entries with no address, or with a family other than IPv4 or IPv6, still create the adapter
    // but add no address to it.
    if (address == nullptr) continue;
    InterfaceAddress item;
    if (address->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(address);
      item.address.family = IpFamily::v4;
      std::memcpy(item.address.bytes.data(), &in->sin_addr, 4);
    } else if (address->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
      item.address.family = IpFamily::v6;
      std::memcpy(item.address.bytes.data(), &in6->sin6_addr, 16);
    } else {
      continue;
    }
    item.prefix_length = prefix_length_of(entry->ifa_netmask, item.address.family);
    adapter->addresses.push_back(item);
  }
  // Every path through the loop reaches this call, because skipped entries only continue.
  freeifaddrs(list);
  return adapters;
}

bool usable_interface_address(std::string_view adapter_name, const IpAddress& address) {
  if (address.family == IpFamily::v4) {
    if (address.bytes[0] == 127) return false;
    if (address.bytes[0] == 169 && address.bytes[1] == 254) return false;
  } else {
    static constexpr std::array<std::uint8_t, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 0, 0, 0, 0, 1};
    if (address.bytes == kLoopback) return false;
  }
  // Folding the name first makes the prefix and substring checks ignore ASCII case.
  const std::string name = ascii_lower(adapter_name);
  static constexpr std::string_view kVirtualPrefixes[] = {"utun",   "wg",  "tailscale", "veth",
                                                          "docker", "br-", "vmnet"};
  for (const auto prefix : kVirtualPrefixes) {
    if (name.starts_with(prefix)) return false;
  }
  return name.find("hyper-v") == std::string::npos && name.find("vethernet") == std::string::npos;
}

std::vector<IpAddress> choose_addresses(const std::vector<Adapter>& adapters) {
  std::vector<IpAddress> chosen;
  for (const auto& adapter : adapters) {
    for (const auto& item : adapter.addresses) {
      // An address listed on two adapters is kept twice.
      if (usable_interface_address(adapter.name, item.address)) chosen.push_back(item.address);
    }
  }
  return chosen;
}

}  // namespace tovrin::announcer
