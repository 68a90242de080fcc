/*
 * Opens one UDP socket per address family on the multicast DNS port and joins each link's group on
 * the socket of that link's family. It then carries datagrams both ways for the responder. open()
 * keeps only the links that joined, in their original order, so a link index names the same
 * interface in receive() and in the send methods. receive() tags each datagram with the link it
 * arrived on, using the packet-info data enabled at open time. Sends set that link's interface the
 * same way, so a reply leaves by the link it answers.
 */
#include "multicast_sockets.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dns_packet.h"
#include "mdns_records.h"

namespace tovrin::announcer {

namespace {

const IpAddress kGroupV4 = IpAddress::v4(224, 0, 0, 251);
const IpAddress kGroupV6 = IpAddress::v6({0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb});

bool set_int(int fd, int level, int option, int value) {
  return setsockopt(fd, level, option, &value, sizeof value) == 0;
}

// Returns a bound, non-blocking descriptor, or -1 with the strerror text of the failing call in
// error; any option or bind failure closes the descriptor before returning.
int open_socket(IpFamily family, std::string& error) {
  const int domain = family == IpFamily::v4 ? AF_INET : AF_INET6;
  const int fd = socket(domain, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  // Port 5353 is shared with every other responder on the host.
  bool ok = set_int(fd, SOL_SOCKET, SO_REUSEADDR, 1) && set_int(fd, SOL_SOCKET, SO_REUSEPORT, 1);
  if (family == IpFamily::v4) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kMdnsPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Packet info supplies the arrival interface and destination that receive() reads; loopback
    // lets the other responders on this host see what we send.
    ok = ok && set_int(fd, IPPROTO_IP, IP_PKTINFO, 1) &&
         set_int(fd, IPPROTO_IP, IP_MULTICAST_TTL, 255) && set_int(fd, IPPROTO_IP, IP_TTL, 255) &&
         set_int(fd, IPPROTO_IP, IP_MULTICAST_LOOP, 1) &&
         bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(kMdnsPort);
    address.sin6_addr = in6addr_any;
    // V6ONLY keeps IPv4 traffic off this socket, so each IPv4 datagram arrives once, on the IPv4
    // socket, rather than also as a mapped address here.
    ok = ok && set_int(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1) &&
         set_int(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1) &&
         set_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 255) &&
         set_int(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, 255) &&
         set_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 1) &&
         bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // Only the groups joined here, not every group of the host (older kernels lack the option;
  // packets from other interfaces are dropped by interface index then).
  if (ok) {
    if (family == IpFamily::v4) {
      set_int(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0);
    } else {
      set_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_ALL, 0);
    }
  }
  // errno still holds the code of the call that failed, because the multicast-all calls above run
  // only when ok is true.
  if (!ok) {
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// Joins the group on the link's interface and returns false when the family's socket is -1 or the
// kernel refuses. EADDRINUSE means the socket is already a member there, for example when two
// links share an interface, and counts as success.
bool join(int fd, const MdnsLink& link) {
  if (fd < 0) return false;
  if (link.family == IpFamily::v4) {
    ip_mreqn request{};
    std::memcpy(&request.imr_multiaddr, kGroupV4.bytes.data(), 4);
    request.imr_ifindex = link.interface_index;
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0 &&
        errno != EADDRINUSE) {
      return false;
    }
    return true;
  }
  ipv6_mreq request{};
  std::memcpy(&request.ipv6mr_multiaddr, kGroupV6.bytes.data(), 16);
  request.ipv6mr_interface = static_cast<unsigned>(link.interface_index);
  return setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) == 0 ||
         errno == EADDRINUSE;
}

}  // namespace

// Both sockets are opened before any join, so each link can go to its family's socket; the call
// fails only if both opens fail. Links of a family whose socket is -1 fail join() and are dropped,
// and the caller's vector is rewritten with the survivors in their original order.
std::variant<MulticastSockets, std::string> MulticastSockets::open(std::vector<MdnsLink>& links) {
  std::string v4_error;
  std::string v6_error;
  const int v4 = open_socket(IpFamily::v4, v4_error);
  const int v6 = open_socket(IpFamily::v6, v6_error);
  if (v4 < 0 && v6 < 0) {
    return "cannot open the multicast DNS socket on UDP port 5353: " + v4_error;
  }
  std::vector<MdnsLink> joined;
  for (auto& link : links) {
    // The link is moved out of the caller's vector; the assignment below refills that vector with
    // copies of the joined links.
    if (join(link.family == IpFamily::v4 ? v4 : v6, link)) joined.push_back(std::move(link));
  }
  links = joined;
  return MulticastSockets(v4, v6, std::move(joined));
}

MulticastSockets::MulticastSockets(int v4, int v6, std::vector<MdnsLink> links)
    : v4_(v4), v6_(v6), links_(std::move(links)) {}

MulticastSockets::MulticastSockets(MulticastSockets&& other) noexcept
    : v4_(other.v4_), v6_(other.v6_), links_(std::move(other.links_)) {
  // Marks the moved-from object as owning no descriptors, so its destructor leaves alone the ones
  // taken over here.
  other.v4_ = -1;
  other.v6_ = -1;
}

MulticastSockets::~MulticastSockets() {
  if (v4_ >= 0) close(v4_);
  if (v6_ >= 0) close(v6_);
}

// Returns nullopt when the family's socket is -1 or nothing is waiting on the non-blocking socket,
// which ends the caller's read loop.
std::optional<ReceivedPacket> MulticastSockets::receive(IpFamily family,
                                                        std::vector<std::uint8_t>& buffer) {
  const int fd = descriptor(family);
  if (fd < 0) return std::nullopt;
  // One byte beyond the largest accepted size, so a datagram of exactly kMaxMessageSize bytes
  // still fits whole.
  buffer.resize(kMaxMessageSize + 1);
  sockaddr_storage from{};
  iovec io{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[256];
  msghdr header{};
  header.msg_name = &from;
  header.msg_namelen = sizeof from;
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  // With MSG_TRUNC the return value is the datagram's full length even when it was cut, so the
  // size test below catches oversized datagrams.
  const ssize_t size = recvmsg(fd, &header, MSG_TRUNC);
  if (size < 0) return std::nullopt;
  // Oversized datagrams are refused whole rather than parsed cut.
  if (static_cast<std::size_t>(size) > kMaxMessageSize || (header.msg_flags & MSG_TRUNC)) {
    // Returns a packet rather than nullopt, so the caller keeps draining the socket; the packet's
    // link is one past the last and it carries no data.
    return ReceivedPacket{links_.size(), {}, 0, true, {}};
  }
  ReceivedPacket packet;
  packet.link = links_.size();
  int interface_index = 0;
  bool have_info = false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      interface_index = info.ipi_ifindex;
      packet.multicast_destination = (ntohl(info.ipi_addr.s_addr) & 0xf0000000u) == 0xe0000000u;
      have_info = true;
    } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      interface_index = static_cast<int>(info.ipi6_ifindex);
      packet.multicast_destination = info.ipi6_addr.s6_addr[0] == 0xff;
      have_info = true;
    }
  }
  if (from.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&from);
    packet.source.family = IpFamily::v4;
    std::memcpy(packet.source.bytes.data(), &in->sin_addr, 4);
    packet.source_port = ntohs(in->sin_port);
  } else if (from.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
    packet.source.family = IpFamily::v6;
    std::memcpy(packet.source.bytes.data(), &in6->sin6_addr, 16);
    packet.source_port = ntohs(in6->sin6_port);
  } else {
    // An unknown address family leaves the source unset, so the packet is treated like one that
    // has no packet info.
    have_info = false;
  }
  if (!have_info) return packet;  // link stays unknown: the responder ignores it
  // Without a match, for example for a datagram from an interface that never joined, link keeps
  // the one-past-the-end value.
  for (std::size_t i = 0; i < links_.size(); ++i) {
    if (links_[i].interface_index == interface_index && links_[i].family == family) {
      packet.link = i;
      break;
    }
  }
  // The span points into the caller's buffer and stays valid only until the next receive() into
  // that buffer.
  packet.data = std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(size));
  return packet;
}

void MulticastSockets::send_multicast(std::size_t link, std::span<const std::uint8_t> message) {
  if (link >= links_.size()) return;
  send(link, links_[link].family == IpFamily::v4 ? kGroupV4 : kGroupV6, kMdnsPort, message);
}

void MulticastSockets::send_unicast(std::size_t link, const IpAddress& to, std::uint16_t port,
                                    std::span<const std::uint8_t> message) {
  // A family mismatch would copy the address into a sockaddr of the wrong size, so such sends are
  // dropped.
  if (link >= links_.size() || to.family != links_[link].family) return;
  send(link, to, port, message);
}

// Precondition: link < links_.size(), which both public callers check. The packet-info control
// message chooses the outgoing interface and leaves the source address for the kernel to pick.
void MulticastSockets::send(std::size_t link, const IpAddress& to, std::uint16_t port,
                            std::span<const std::uint8_t> message) {
  const MdnsLink& target = links_[link];
  iovec io{const_cast<std::uint8_t*>(message.data()), message.size()};
  // Sized for the larger IPv6 packet info; the IPv4 branch sets a smaller msg_controllen over the
  // same zeroed buffer.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  header.msg_control = control;
  int fd;
  if (target.family == IpFamily::v4) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    std::memcpy(&address.sin_addr, to.bytes.data(), 4);
    header.msg_name = &address;
    header.msg_namelen = sizeof address;
    header.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = target.interface_index;  // leave by this interface
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    fd = v4_;
    if (fd >= 0) sendmsg(fd, &header, MSG_NOSIGNAL);
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    std::memcpy(&address.sin6_addr, to.bytes.data(), 16);
    // Multicast and link-local IPv6 destinations are only meaningful together with an interface,
    // which is given here as the scope id.
    if (to.is_multicast() || to.is_ipv6_link_local()) {
      address.sin6_scope_id = static_cast<std::uint32_t>(target.interface_index);
    }
    header.msg_name = &address;
    header.msg_namelen = sizeof address;
    header.msg_controllen = CMSG_SPACE(sizeof(in6_pktinfo));
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = IPPROTO_IPV6;
    c->cmsg_type = IPV6_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
    in6_pktinfo info{};
    info.ipi6_ifindex = static_cast<unsigned>(target.interface_index);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    fd = v6_;
    if (fd >= 0) sendmsg(fd, &header, MSG_NOSIGNAL);
  }
  // A lost datagram is what multicast DNS expects now and then; the next round repeats it.
}

}  // namespace tovrin::announcer
