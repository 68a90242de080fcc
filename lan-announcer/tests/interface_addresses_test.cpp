/*
 * Checks how the announcer picks addresses and plans its links, with adapters built by hand so no
 * system query is involved. usable_interface_address judges one adapter name and address pair.
 * choose_addresses walks the adapters in the order given and keeps the usable addresses.
 * plan_links turns adapters and chosen addresses into MdnsLink entries, one per adapter and
 * family. sender_on_link decides whether a packet's source counts as on that link.
 */
#include "interface_addresses.h"

#include <gtest/gtest.h>

#include "link_plan.h"

namespace tovrin::announcer {
namespace {

// Dereferences the parse result unchecked, so every text passed here must be a valid address
// literal.
IpAddress ip(const char* text) { return *IpAddress::parse(text); }

// Builds an adapter that is up and multicast-capable unless it is loopback. Every address gets
// prefix length 24 whatever its family.
Adapter adapter(std::string name, int index, std::vector<const char*> addresses,
                bool loopback = false) {
  Adapter a;
  a.name = std::move(name);
  a.index = index;
  a.up = true;
  a.loopback = loopback;
  a.multicast = !loopback;
  for (const char* text : addresses) a.addresses.push_back({ip(text), 24});
  return a;
}

std::vector<std::string> texts(const std::vector<IpAddress>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) out.push_back(a.to_string());
  return out;
}

TEST(AddressChoice, FiltersLoopbackLinkLocalV4AndVirtualAdapters) {
  struct Case {
    const char* adapter;
    const char* address;
    bool usable;
  };
  const Case cases[] = {
      {"eth0", "192.168.1.10", true},
      {"eth0", "127.0.0.1", false},
      {"eth0", "127.1.2.3", false},
      {"eth0", "169.254.7.7", false},
      {"eth0", "169.255.7.7", true},
      {"eth0", "::1", false},
      {"eth0", "fe80::1", true},
      {"eth0", "2001:db8::5", true},
      {"vEthernet (WSL)", "172.20.0.1", false},
      {"Tailscale", "100.64.0.1", false},
      {"tailscale0", "100.64.0.1", false},
      {"utun3", "10.8.0.1", false},
      {"wg0", "10.9.0.1", false},
      {"veth1a2b", "10.10.0.1", false},
      {"docker0", "172.17.0.1", false},
      {"br-5f1c", "172.18.0.1", false},
      {"VMnet8", "192.168.100.1", false},
      {"Hyper-V Virtual Ethernet Adapter", "10.0.75.1", false},
      {"my-vethernet-bridge", "10.0.76.1", false},
      {"lan-wg", "10.0.77.1", true},  // only a leading "wg" marks a tunnel
  };
  // The streamed adapter and address name the failing row, since the table has no labels.
  for (const auto& c : cases) {
    EXPECT_EQ(usable_interface_address(c.adapter, ip(c.address)), c.usable)
        << c.adapter << " " << c.address;
  }
}

// lo goes for being loopback, docker0 for its name, and eth1 because its only address is IPv4
// link-local. eth0 has index 2 but still comes after wlan0 (index 3), so the result follows the
// vector and not the index.
TEST(AddressChoice, KeepsTheSystemOrderOfAdaptersAndAddresses) {
  const std::vector<Adapter> adapters = {
      adapter("lo", 1, {"127.0.0.1", "::1"}, true),
      adapter("wlan0", 3, {"192.168.1.10", "fe80::aa"}),
      adapter("docker0", 4, {"172.17.0.1"}),
      adapter("eth1", 5, {"169.254.3.3"}),
      adapter("eth0", 2, {"10.0.0.5", "2001:db8::5"}),
  };
  EXPECT_EQ(texts(choose_addresses(adapters)),
            (std::vector<std::string>{"192.168.1.10", "fe80::aa", "10.0.0.5", "2001:db8::5"}));
  // When nothing survives the filters the result is an empty vector.
  EXPECT_TRUE(choose_addresses({adapter("lo", 1, {"127.0.0.1", "::1"}, true),
                                adapter("eth1", 5, {"169.254.3.3"})})
                  .empty());
}

// wlan0 yields a v4 link and a v6 link. Each announces both of wlan0's chosen addresses whatever
// their family. docker0 gets no link because none of the chosen addresses live on it.
TEST(LinkPlan, SpeaksWhereTheAddressesLiveEachLinkWithItsOwn) {
  const std::vector<Adapter> adapters = {
      adapter("lo", 1, {"127.0.0.1"}, true),
      adapter("wlan0", 3, {"192.168.1.10", "fe80::aa"}),
      adapter("eth0", 2, {"10.0.0.5"}),
      adapter("docker0", 4, {"172.17.0.1"}),
  };
  const auto links = plan_links(adapters, {ip("192.168.1.10"), ip("fe80::aa"), ip("10.0.0.5")});
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].interface_name, "wlan0");
  EXPECT_EQ(links[0].family, IpFamily::v4);
  EXPECT_EQ(texts(links[0].announced), (std::vector<std::string>{"192.168.1.10", "fe80::aa"}));
  EXPECT_EQ(links[1].family, IpFamily::v6);
  EXPECT_EQ(links[2].interface_name, "eth0");
  EXPECT_EQ(texts(links[2].announced), (std::vector<std::string>{"10.0.0.5"}));

  // An address no interface holds is announced everywhere multicast goes.
  const auto foreign = plan_links(adapters, {ip("fe80::1")});
  // The address sits on no adapter, so every multicast adapter gets links, docker0 included. lo is
  // skipped because its multicast flag is false.
  ASSERT_EQ(foreign.size(), 4u);  // wlan0 v4 and v6, eth0, docker0; never loopback
  for (const auto& link : foreign)
    EXPECT_EQ(texts(link.announced), std::vector<std::string>{"fe80::1"});

  // A loopback address yields just the loopback adapter's link, marked as loopback.
  const auto loopback = plan_links(adapters, {ip("127.0.0.1")});
  ASSERT_EQ(loopback.size(), 1u);
  EXPECT_TRUE(loopback[0].loopback);
}

TEST(LinkPlan, SendersMustShareAPrefixWithTheLink) {
  MdnsLink link;
  link.interface_addresses = {{ip("192.168.1.10"), 24}, {ip("2001:db8::5"), 64}};
  EXPECT_TRUE(sender_on_link(link, ip("192.168.1.200")));
  EXPECT_TRUE(sender_on_link(link, ip("169.254.9.9")));
  EXPECT_TRUE(sender_on_link(link, ip("fe80::1234")));
  EXPECT_TRUE(sender_on_link(link, ip("2001:db8::77")));
  EXPECT_FALSE(sender_on_link(link, ip("192.168.2.1")));
  EXPECT_FALSE(sender_on_link(link, ip("2001:db9::1")));
  link.loopback = true;
  EXPECT_TRUE(sender_on_link(link, ip("192.168.2.1")));
}

}  // namespace
}  // namespace tovrin::announcer
