#pragma once

#include <vector>

#include "interface_addresses.h"
#include "ip_address.h"
#include "mdns_transport.h"

namespace tovrin::announcer {

// The links to speak on: the interfaces that hold an announced address, each announcing its own
// addresses. Addresses that no interface holds (an explicit --interface address) are announced
// on every link; when no interface holds any, every interface that is up and multicast-capable
// (loopback aside) is used.
std::vector<MdnsLink> plan_links(const std::vector<Adapter>& adapters,
                                 const std::vector<IpAddress>& announced);

}  // namespace tovrin::announcer
