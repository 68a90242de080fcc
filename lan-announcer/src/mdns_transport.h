#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interface_addresses.h"
#include "ip_address.h"

namespace tovrin::announcer {

// One address family on one interface: where multicast DNS is spoken.
struct MdnsLink {
  int interface_index = 0;
  std::string interface_name;
  IpFamily family = IpFamily::v4;
  bool loopback = false;
  // Every address of the interface, for the local-link check of senders.
  std::vector<InterfaceAddress> interface_addresses;
  // The addresses announced on this link.
  std::vector<IpAddress> announced;
};

struct ReceivedPacket {
  std::size_t link = 0;  // index into the responder's links
  IpAddress source;
  std::uint16_t source_port = 0;
  bool multicast_destination = true;
  std::span<const std::uint8_t> data;
};

class MdnsTransport {
 public:
  virtual ~MdnsTransport() = default;
  virtual void send_multicast(std::size_t link, std::span<const std::uint8_t> message) = 0;
  virtual void send_unicast(std::size_t link, const IpAddress& to, std::uint16_t port,
                            std::span<const std::uint8_t> message) = 0;
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A delay drawn evenly from [low, high].
  virtual std::chrono::milliseconds between(std::chrono::milliseconds low,
                                            std::chrono::milliseconds high) = 0;
};

// Whether a sender lies on the link the packet came in on (loopback traffic is always local).
bool sender_on_link(const MdnsLink& link, const IpAddress& source);

}  // namespace tovrin::announcer
