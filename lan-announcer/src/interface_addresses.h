#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ip_address.h"

namespace tovrin::announcer {

struct InterfaceAddress {
  IpAddress address;
  int prefix_length = 0;
};

// One network adapter with its unicast addresses, as the system lists them.
struct Adapter {
  std::string name;  // On Linux the interface name stands for the friendly name.
  int index = 0;
  bool up = false;
  bool loopback = false;
  bool multicast = false;
  std::vector<InterfaceAddress> addresses;
};

// Adapters in the order the system first lists them, each with its addresses in listed order;
// nothing when the adapters cannot be listed.
std::optional<std::vector<Adapter>> list_adapters();

// Whether an address of the named adapter may be announced.
bool usable_interface_address(std::string_view adapter_name, const IpAddress& address);

// Every usable address of every adapter, in listed order.
std::vector<IpAddress> choose_addresses(const std::vector<Adapter>& adapters);

}  // namespace tovrin::announcer
