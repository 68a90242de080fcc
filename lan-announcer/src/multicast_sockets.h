#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mdns_transport.h"

namespace tovrin::announcer {

// The UDP sockets of multicast DNS: one per address family bound to port 5353 and shared with
// the other responders of the host, joined to 224.0.0.251 and ff02::fb on every link.
class MulticastSockets : public MdnsTransport {
 public:
  // Opens the sockets and joins the group on each link; links that cannot join are dropped
  // from `links`. Fails only when no socket can be opened at all.
  static std::variant<MulticastSockets, std::string> open(std::vector<MdnsLink>& links);

  MulticastSockets(MulticastSockets&& other) noexcept;
  MulticastSockets& operator=(MulticastSockets&&) = delete;
  ~MulticastSockets() override;

  // Descriptors to poll for reading (-1 when that family is not open).
  int descriptor(IpFamily family) const { return family == IpFamily::v4 ? v4_ : v6_; }

  // Reads one datagram of the family, if one is waiting. Datagrams larger than the biggest
  // message we accept, from unknown interfaces or without their addressing data are dropped.
  std::optional<ReceivedPacket> receive(IpFamily family, std::vector<std::uint8_t>& buffer);

  void send_multicast(std::size_t link, std::span<const std::uint8_t> message) override;
  void send_unicast(std::size_t link, const IpAddress& to, std::uint16_t port,
                    std::span<const std::uint8_t> message) override;

 private:
  MulticastSockets(int v4, int v6, std::vector<MdnsLink> links);
  void send(std::size_t link, const IpAddress& to, std::uint16_t port,
            std::span<const std::uint8_t> message);

  int v4_ = -1;
  int v6_ = -1;
  std::vector<MdnsLink> links_;
};

}  // namespace tovrin::announcer
