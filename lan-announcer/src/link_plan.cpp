/*
 * Decides which interfaces and families multicast DNS runs on and which addresses each one
 * announces, and checks whether a packet's source is on a given link. plan_links builds one
 * MdnsLink for each chosen adapter and each family that adapter has addresses in. sender_on_link
 * then checks a packet's source against one of those links.
 */
#include "link_plan.h"

#include <algorithm>

namespace tovrin::announcer {

namespace {

bool holds(const Adapter& adapter, const IpAddress& address) {
  return std::any_of(adapter.addresses.begin(), adapter.addresses.end(),
                     [&](const InterfaceAddress& item) { return item.address == address; });
}

bool has_family(const Adapter& adapter, IpFamily family) {
  return std::any_of(adapter.addresses.begin(), adapter.addresses.end(),
                     [&](const InterfaceAddress& item) { return item.address.family == family; });
}

}  // namespace

std::vector<MdnsLink> plan_links(const std::vector<Adapter>& adapters,
                                 const std::vector<IpAddress>& announced) {
  // Orphans are announced addresses that no up adapter holds; they are announced on every chosen
  // link.
  std::vector<IpAddress> orphans;
  for (const auto& address : announced) {
    const bool held = std::any_of(adapters.begin(), adapters.end(),
                                  [&](const Adapter& a) { return a.up && holds(a, address); });
    if (!held) orphans.push_back(address);
  }
  std::vector<const Adapter*> chosen;
  for (const auto& adapter : adapters) {
    if (!adapter.up || adapter.index <= 0) continue;
    const bool owner =
        std::any_of(announced.begin(), announced.end(),
                    [&](const IpAddress& address) { return holds(adapter, address); });
    if (owner) chosen.push_back(&adapter);
  }
  // Adapters chosen by this fallback hold no announced address, so their links carry only orphans.
  if (chosen.empty()) {
    for (const auto& adapter : adapters) {
      if (adapter.up && adapter.multicast && !adapter.loopback && adapter.index > 0) {
        chosen.push_back(&adapter);
      }
    }
  }
  std::vector<MdnsLink> links;
  for (const Adapter* adapter : chosen) {
    std::vector<IpAddress> here;
    for (const auto& address : announced) {
      if (holds(*adapter, address) ||
          std::find(orphans.begin(), orphans.end(), address) != orphans.end()) {
        here.push_back(address);
      }
    }
    // An adapter with both families gets two links that share the same address lists.
    for (const IpFamily family : {IpFamily::v4, IpFamily::v6}) {
      if (!has_family(*adapter, family)) continue;
      links.push_back(
          {adapter->index, adapter->name, family, adapter->loopback, adapter->addresses, here});
    }
  }
  return links;
}

bool sender_on_link(const MdnsLink& link, const IpAddress& source) {
  // Loopback links and link-local sources are accepted without a subnet check.
  if (link.loopback) return true;
  if (source.is_ipv6_link_local()) return true;
  if (source.family == IpFamily::v4 && source.bytes[0] == 169 && source.bytes[1] == 254)
    return true;
  return std::any_of(link.interface_addresses.begin(), link.interface_addresses.end(),
                     [&](const InterfaceAddress& item) {
                       // Addresses of the other family never match, since same_network compares
                       // families first.
                       return item.address.same_network(source, item.prefix_length);
                     });
}

}  // namespace tovrin::announcer
