/*
 * Drives MdnsResponder with a fake transport, a random source pinned to its lower bound and a
 * hand-moved clock, so every send time is exact. Each datagram the responder sends is parsed back
 * into a DnsMessage and stamped with the fake clock, and tests compare parsed content rather than
 * bytes. The fixture moves time by calling next_wakeup and handle_timers in a loop, and it feeds
 * packets through handle_packet. Tests cover the life cycle from start through three probes and
 * two announcements, then queries, known-answer suppression, conflicts and renames, and the
 * goodbye on shut_down.
 */
#include "mdns_responder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovrin::announcer {
namespace {

using namespace std::chrono_literals;
using TimePoint = MdnsResponder::TimePoint;

// One captured send: the fake clock at send time, the link index, whether it was multicast, the
// destination (default for multicast), the port and the parsed message.
struct Sent {
  TimePoint at;
  std::size_t link;
  bool multicast;
  IpAddress to;
  std::uint16_t port;
  DnsMessage message;
};

class FakeTransport : public MdnsTransport {
 public:
  // Multicast sends are logged with a default-constructed address and kMdnsPort, so tests tell the
  // two kinds apart by the multicast flag.
  void send_multicast(std::size_t link, std::span<const std::uint8_t> bytes) override {
    record(link, true, {}, kMdnsPort, bytes);
  }
  void send_unicast(std::size_t link, const IpAddress& to, std::uint16_t port,
                    std::span<const std::uint8_t> bytes) override {
    record(link, false, to, port, bytes);
  }
  TimePoint now{};
  std::vector<Sent> sent;

 private:
  // ASSERT_TRUE inside this void helper only returns from the helper. The failure is still
  // recorded, but the test goes on without that send.
  void record(std::size_t link, bool multicast, IpAddress to, std::uint16_t port,
              std::span<const std::uint8_t> bytes) {
    auto message = parse_dns_message(bytes);
    ASSERT_TRUE(message) << "the responder sent a message it cannot read back";
    sent.push_back({now, link, multicast, to, port, std::move(*message)});
  }
};

// Always the shortest delay, so times are exact.
class LowRandom : public RandomSource {
 public:
  // The upper bound is ignored. For example, the shared-answer delay comes out as exactly 20ms in
  // the tests below.
  std::chrono::milliseconds between(std::chrono::milliseconds low,
                                    std::chrono::milliseconds) override {
    return low;
  }
};

// The only address on the test link, with prefix 24. kPeer sits in the same /24, so it counts as
// on-link.
const IpAddress kOwnAddress = IpAddress::v4(192, 168, 1, 10);
const IpAddress kPeer = IpAddress::v4(192, 168, 1, 77);

// Type, instance, host, addresses, port and TXT pairs in that order. The pair a=1 goes on the wire
// as the length-prefixed string {3,'a','=','1'}.
ServiceDescription studio() {
  return {"_tovrin._tcp.local.", "Studio", "desk.local.", {kOwnAddress}, 8080, {{"a", "1"}}};
}

DnsName name(const std::string& dotted) { return *DnsName::from_dotted(dotted); }

// The default TTL of 4500 equals the responder's own TTL for non-address records, which matters
// for known-answer comparisons.
ResourceRecord record(const std::string& owner, std::uint16_t type, std::vector<std::uint8_t> rdata,
                      std::uint32_t ttl = 4500) {
  ResourceRecord r;
  r.name = name(owner);
  r.type = type;
  r.ttl = ttl;
  r.rdata = std::move(rdata);
  return r;
}

// SRV rdata is priority 0, weight 0, the port big-endian, then the target name in wire form. For
// example, 8080 becomes the bytes 0x1F, 0x90.
std::vector<std::uint8_t> srv_rdata(std::uint16_t port, const std::string& target) {
  std::vector<std::uint8_t> rdata = {
      0, 0, 0, 0, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
  name(target).append_wire(rdata);
  return rdata;
}

std::vector<std::uint8_t> name_rdata(const std::string& target) {
  std::vector<std::uint8_t> rdata;
  name(target).append_wire(rdata);
  return rdata;
}

ResourceRecord same_txt() {
  return record("Studio._tovrin._tcp.local.", dns_type::TXT, {3, 'a', '=', '1'});
}

// Known answers go into the answer section of a query and probe records into the authority
// section. Flags 0 make it a plain query; kFlagTruncated can be passed to mark more known answers
// to come.
std::vector<std::uint8_t> encode(const std::vector<DnsQuestion>& questions,
                                 const std::vector<ResourceRecord>& known = {},
                                 const std::vector<ResourceRecord>& authority = {},
                                 std::uint16_t id = 0, std::uint16_t flags = 0) {
  MessageWriter writer(id, flags);
  for (const auto& q : questions) writer.add_question(q);
  for (const auto& r : known) writer.add_answer(r);
  for (const auto& r : authority) writer.add_authority(r);
  return writer.finish();
}

// Answers marked response and authoritative, as another responder on the link would send them.
std::vector<std::uint8_t> encode_response(const std::vector<ResourceRecord>& answers) {
  MessageWriter writer(0, kFlagResponse | kFlagAuthoritative);
  for (const auto& r : answers) writer.add_answer(r);
  return writer.finish();
}

class ResponderTest : public ::testing::Test {
 protected:
  // The responder gets a single link, which is why deliver always uses link index 0. Each rename
  // is copied into renames_ so tests can check the new names.
  ResponderTest() : responder_(transport_, random_, {link()}) {
    responder_.set_rename_listener([this](const ServiceDescription& s) { renames_.push_back(s); });
  }

  // An IPv4 link on eth0 that holds and announces kOwnAddress/24.
  static MdnsLink link() {
    MdnsLink l;
    l.interface_index = 2;
    l.interface_name = "eth0";
    l.family = IpFamily::v4;
    l.interface_addresses = {{kOwnAddress, 24}};
    l.announced = {kOwnAddress};
    return l;
  }

  // Sets the fake clock that stamps each send.
  void at(TimePoint t) { transport_.now = t; }

  // Runs the timers until nothing is scheduled before `until`.
  void run_until(TimePoint until) {
    // std::max keeps the clock from moving back when a wakeup is already past. The loop ends only
    // when handle_timers pushes next_wakeup beyond `until` or clears it.
    while (auto next = responder_.next_wakeup()) {
      if (*next > until) break;
      at(std::max(*next, transport_.now));
      responder_.handle_timers(transport_.now);
    }
    // The clock ends at `until` even when no timer ran, so later deliveries happen at that time.
    at(until);
  }

  // 3s covers probes at 0, 250 and 500ms and announcements at 750ms and 1750ms. The log is then
  // cleared, so tests see only later traffic.
  void start_and_announce() {
    at(t0_);
    responder_.start(studio(), t0_);
    run_until(t0_ + 3s);
    ASSERT_EQ(responder_.state(), MdnsResponder::State::announced);
    transport_.sent.clear();
  }

  // Defaults to a multicast packet from the on-link peer on port 5353, handled at the current fake
  // time.
  void deliver(const std::vector<std::uint8_t>& bytes, IpAddress from = kPeer,
               std::uint16_t port = kMdnsPort, bool multicast = true) {
    ReceivedPacket packet;
    packet.link = 0;
    packet.source = from;
    packet.source_port = port;
    packet.multicast_destination = multicast;
    packet.data = bytes;
    responder_.handle_packet(packet, transport_.now);
  }

  // Sorted by numeric type (A 1, PTR 12, TXT 16, SRV 33), so section order does not matter and
  // expected lists must be written in that order.
  std::vector<std::uint16_t> types(const std::vector<ResourceRecord>& records) {
    std::vector<std::uint16_t> out;
    for (const auto& r : records) out.push_back(r.type);
    std::sort(out.begin(), out.end());
    return out;
  }

  const TimePoint t0_ = TimePoint{} + 1000s;
  FakeTransport transport_;
  LowRandom random_;
  MdnsResponder responder_;
  std::vector<ServiceDescription> renames_;
};

// Expects probes at t0, +250ms and +500ms, then announcements at +750ms and +1750ms. After that
// the responder schedules nothing further.
TEST_F(ResponderTest, ProbesThreeTimesThenAnnouncesTwiceWithTheFixedValues) {
  at(t0_);
  responder_.start(studio(), t0_);
  run_until(t0_ + 10s);
  ASSERT_EQ(transport_.sent.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    const auto& probe = transport_.sent[i];
    EXPECT_EQ(probe.at, t0_ + i * 250ms);
    EXPECT_FALSE(probe.message.is_response());
    // One question for the instance name with type ANY and one for the host name. The proposed
    // records travel in the authority section.
    ASSERT_EQ(probe.message.questions.size(), 2u);
    EXPECT_EQ(probe.message.questions[0].name, name("Studio._tovrin._tcp.local."));
    EXPECT_EQ(probe.message.questions[0].type, dns_type::ANY);
    EXPECT_EQ(probe.message.questions[1].name, name("desk.local."));
    EXPECT_EQ(types(probe.message.authorities),
              (std::vector<std::uint16_t>{dns_type::A, dns_type::TXT, dns_type::SRV}));
  }
  for (int i = 0; i < 2; ++i) {
    const auto& announcement = transport_.sent[3 + i];
    EXPECT_EQ(announcement.at, t0_ + 750ms + i * 1s);
    EXPECT_TRUE(announcement.multicast);
    EXPECT_EQ(announcement.message.flags, kFlagResponse | kFlagAuthoritative);
    ASSERT_EQ(announcement.message.answers.size(), 5u);
    for (const auto& r : announcement.message.answers) {
      const bool address = r.type == dns_type::A;
      // A records carry TTL 120 and everything else 4500. The cache-flush bit is set on every
      // record except PTR.
      EXPECT_EQ(r.ttl, address ? 120u : 4500u) << r.type;
      EXPECT_EQ(r.cache_flush, r.type != dns_type::PTR) << r.type;
      if (r.type == dns_type::SRV) {
        EXPECT_EQ(r.rdata, srv_rdata(8080, "desk.local."));
      } else if (r.type == dns_type::A) {
        EXPECT_EQ(r.rdata, (std::vector<std::uint8_t>{192, 168, 1, 10}));
      } else if (r.type == dns_type::TXT) {
        EXPECT_EQ(r.rdata, (std::vector<std::uint8_t>{3, 'a', '=', '1'}));
      }
    }
  }
  EXPECT_EQ(responder_.state(), MdnsResponder::State::announced);
  EXPECT_FALSE(responder_.next_wakeup());
}

// Expected answer and additional types are written in the sorted order that types() produces.
struct AnswerCase {
  const char* label;
  const char* question;
  std::uint16_t type;
  std::vector<std::uint16_t> answers;
  std::vector<std::uint16_t> additionals;
};

TEST_F(ResponderTest, AnswersEachKindOfQuestion) {
  // The "any instance" and "address" rows use different letter case, so name matching must ignore
  // case. A browse answer brings SRV, TXT and A as additionals, and an SRV answer brings A.
  const AnswerCase cases[] = {
      {"browse",
       "_tovrin._tcp.local.",
       dns_type::PTR,
       {dns_type::PTR},
       {dns_type::A, dns_type::TXT, dns_type::SRV}},
      {"resolve", "Studio._tovrin._tcp.local.", dns_type::SRV, {dns_type::SRV}, {dns_type::A}},
      {"txt", "Studio._tovrin._tcp.local.", dns_type::TXT, {dns_type::TXT}, {}},
      {"any instance",
       "studio._TOVRIN._tcp.local.",
       dns_type::ANY,
       {dns_type::TXT, dns_type::SRV},
       {dns_type::A}},
      {"address", "DESK.local.", dns_type::A, {dns_type::A}, {}},
      {"service types", "_services._dns-sd._udp.local.", dns_type::PTR, {dns_type::PTR}, {}},
  };
  start_and_announce();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    at(transport_.now + 10s);  // past the once-a-second limit of the previous case
    transport_.sent.clear();
    deliver(encode({{name(c.question), c.type, kClassIn, false}}));
    // 200ms is enough for the 20ms shared-answer delay that LowRandom produces.
    run_until(transport_.now + 200ms);
    ASSERT_EQ(transport_.sent.size(), 1u);
    EXPECT_TRUE(transport_.sent[0].multicast);
    EXPECT_EQ(types(transport_.sent[0].message.answers), c.answers);
    EXPECT_EQ(types(transport_.sent[0].message.additionals), c.additionals);
  }
  at(transport_.now + 10s);
  transport_.sent.clear();
  deliver(encode({{name("_services._dns-sd._udp.local."), dns_type::PTR, kClassIn, false}}));
  run_until(transport_.now + 200ms);
  ASSERT_EQ(transport_.sent.size(), 1u);
  // The service-type enumeration points at the service type itself.
  EXPECT_EQ(rdata_name(transport_.sent[0].message.answers[0]), name("_tovrin._tcp.local."));
}

// An SRV answer is unique, so it goes out at the moment of the question. A PTR answer is shared,
// so it waits the random delay, here its 20ms lower bound.
TEST_F(ResponderTest, SharedAnswersWaitAShortRandomDelayUniqueOnesDoNot) {
  start_and_announce();
  at(transport_.now + 10s);
  const TimePoint asked = transport_.now;
  deliver(encode({{name("Studio._tovrin._tcp.local."), dns_type::SRV, kClassIn, false}}));
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(transport_.sent[0].at, asked);
  at(asked + 10s);
  transport_.sent.clear();
  deliver(encode({{name("_tovrin._tcp.local."), dns_type::PTR, kClassIn, false}}));
  EXPECT_TRUE(transport_.sent.empty());
  run_until(transport_.now + 1s);
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(transport_.sent[0].at, asked + 10s + 20ms);
}

// With the unicast-response bit set, the first answer goes straight to the peer on 5353 because
// the PTR was multicast only seconds before.
TEST_F(ResponderTest, UnicastQuestionGetsUnicastOnlyWhileTheRecordIsFreshOnTheLink) {
  start_and_announce();
  const DnsQuestion qu{name("_tovrin._tcp.local."), dns_type::PTR, kClassIn, true};
  at(transport_.now + 5s);
  deliver(encode({qu}));
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_FALSE(transport_.sent[0].multicast);
  EXPECT_EQ(transport_.sent[0].to, kPeer);
  EXPECT_EQ(transport_.sent[0].port, kMdnsPort);
  // Past a quarter of the PTR's TTL the answer goes to the whole link instead.
  at(transport_.now + 1200s);
  transport_.sent.clear();
  deliver(encode({qu}));
  run_until(transport_.now + 1s);
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_TRUE(transport_.sent[0].multicast);
}

// Half of our 4500s TTL is 2250, so a known answer with 2250 suppresses the reply and one with
// 2249 does not. The known answer's names differ in case from ours and still match.
TEST_F(ResponderTest, KnownAnswersSuppressOnlyWhenTheirTtlIsAtLeastHalfOurs) {
  start_and_announce();
  const DnsQuestion ptr{name("_tovrin._tcp.local."), dns_type::PTR, kClassIn, false};
  const auto known = [](std::uint32_t ttl) {
    return record("_TOVRIN._tcp.local.", dns_type::PTR, name_rdata("studio._tovrin._tcp.local."),
                  ttl);
  };
  at(transport_.now + 10s);
  deliver(encode({ptr}, {known(2250)}));
  run_until(transport_.now + 1s);
  EXPECT_TRUE(transport_.sent.empty());
  deliver(encode({ptr}, {known(2249)}));
  run_until(transport_.now + 1s);
  EXPECT_EQ(transport_.sent.size(), 1u);
}

// With the truncated bit set the responder holds its answer for more than 399ms. The follow-up
// packet has no question, only the known answer, and it still cancels the pending reply.
TEST_F(ResponderTest, TruncatedQueryWaitsForTheRestOfItsKnownAnswers) {
  start_and_announce();
  at(transport_.now + 10s);
  const TimePoint asked = transport_.now;
  deliver(encode({{name("_tovrin._tcp.local."), dns_type::PTR, kClassIn, false}}, {}, {}, 0,
                 kFlagTruncated));
  run_until(asked + 399ms);
  EXPECT_TRUE(transport_.sent.empty());
  deliver(encode({}, {record("_tovrin._tcp.local.", dns_type::PTR,
                             name_rdata("Studio._tovrin._tcp.local."))}));
  run_until(asked + 1s);
  EXPECT_TRUE(transport_.sent.empty());
}

// The rival answer arrives while our shared PTR is still waiting its 20ms, so ours is dropped.
TEST_F(ResponderTest, AnotherRespondersIdenticalAnswerSuppressesOurs) {
  start_and_announce();
  at(transport_.now + 10s);
  deliver(encode({{name("_tovrin._tcp.local."), dns_type::PTR, kClassIn, false}}));
  deliver(encode_response({record("_tovrin._tcp.local.", dns_type::PTR,
                                  name_rdata("Studio._tovrin._tcp.local."))}),
          IpAddress::v4(192, 168, 1, 20));
  run_until(transport_.now + 1s);
  EXPECT_TRUE(transport_.sent.empty());
}

// Source port 40000 is not 5353, which makes this a one-shot query. The reply is unicast back to
// that port, echoes the id and the question, uses TTL 10 and has no cache-flush bit.
TEST_F(ResponderTest, LegacyQueryGetsADirectAnswerWithItsIdAndShortTtls) {
  start_and_announce();
  deliver(encode({{name("desk.local."), dns_type::A, kClassIn, false}}, {}, {}, 0x4242), kPeer,
          40000);
  ASSERT_EQ(transport_.sent.size(), 1u);
  const auto& reply = transport_.sent[0];
  EXPECT_FALSE(reply.multicast);
  EXPECT_EQ(reply.port, 40000);
  EXPECT_EQ(reply.message.id, 0x4242);
  ASSERT_EQ(reply.message.questions.size(), 1u);
  ASSERT_EQ(reply.message.answers.size(), 1u);
  EXPECT_EQ(reply.message.answers[0].ttl, 10u);
  EXPECT_FALSE(reply.message.answers[0].cache_flush);
}

TEST_F(ResponderTest, IgnoresWhatDoesNotComeFromTheLocalLink) {
  start_and_announce();
  deliver(encode({{name("desk.local."), dns_type::A, kClassIn, false}}),
          IpAddress::v4(10, 9, 8, 7));
  deliver(encode({{name("desk.local."), dns_type::A, kClassIn, false}}), IpAddress::v4(10, 9, 8, 7),
          40000);
  run_until(transport_.now + 1s);
  EXPECT_TRUE(transport_.sent.empty());
  // A conflicting response from off the link is no conflict either.
  deliver(encode_response({record("desk.local.", dns_type::A, {10, 9, 8, 7}, 120)}),
          IpAddress::v4(10, 9, 8, 7));
  EXPECT_EQ(responder_.state(), MdnsResponder::State::announced);
}

// The first probe goes out at t0 and the rival probe arrives at t0+100ms. Losing the tie-break
// delays the next probe by exactly 1s, to t0+1100ms, with the same name and no rename.
TEST_F(ResponderTest, LosingASimultaneousProbeWaitsASecondThenProbesTheSameName) {
  at(t0_);
  responder_.start(studio(), t0_);
  run_until(t0_ + 100ms);  // first probe sent
  ASSERT_EQ(transport_.sent.size(), 1u);
  // Same TXT, and port 9090 sorts after our 8080: their data is later, we lose.
  deliver(encode({{name("Studio._tovrin._tcp.local."), dns_type::ANY, kClassIn, false}}, {},
                 {same_txt(), record("Studio._tovrin._tcp.local.", dns_type::SRV,
                                     srv_rdata(9090, "other.local."))}));
  run_until(t0_ + 1099ms);
  EXPECT_EQ(transport_.sent.size(), 1u);
  run_until(t0_ + 1100ms);
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(transport_.sent[1].message.questions[0].name, name("Studio._tovrin._tcp.local."));
  EXPECT_TRUE(renames_.empty());
}

// Our own probe echoed back from kOwnAddress is not taken as a rival. The rival's SRV with port 80
// sorts before our 8080, so we win. By 800ms that gives three probes plus the first announcement.
TEST_F(ResponderTest, WinningASimultaneousProbeOrSeeingOurOwnProbeChangesNothing) {
  at(t0_);
  responder_.start(studio(), t0_);
  run_until(t0_ + 100ms);
  const auto own_probe =
      encode(transport_.sent[0].message.questions, {}, transport_.sent[0].message.authorities);
  deliver(own_probe, kOwnAddress);
  deliver(encode({{name("Studio._tovrin._tcp.local."), dns_type::ANY, kClassIn, false}}, {},
                 {same_txt(), record("Studio._tovrin._tcp.local.", dns_type::SRV,
                                     srv_rdata(80, "other.local."))}));
  run_until(t0_ + 800ms);
  ASSERT_EQ(transport_.sent.size(), 4u);
  EXPECT_TRUE(transport_.sent[3].message.is_response());
}

// An answer contradicting our SRV during probing renames the instance to "Studio (2)" and leaves
// the host alone. Probing then restarts from scratch and ends announced within 5s.
TEST_F(ResponderTest, ConflictWhileProbingRenamesTheInstanceAndProbesAgain) {
  at(t0_);
  responder_.start(studio(), t0_);
  run_until(t0_ + 300ms);
  deliver(encode_response(
      {record("Studio._tovrin._tcp.local.", dns_type::SRV, srv_rdata(1234, "elsewhere.local."))}));
  ASSERT_EQ(renames_.size(), 1u);
  EXPECT_EQ(renames_[0].instance_name, "Studio (2)");
  EXPECT_EQ(renames_[0].host_name, "desk.local.");
  transport_.sent.clear();
  run_until(t0_ + 5s);
  ASSERT_EQ(transport_.sent.size(), 5u);
  EXPECT_EQ(transport_.sent[0].message.questions[0].name, name("Studio (2)._tovrin._tcp.local."));
  EXPECT_EQ(responder_.state(), MdnsResponder::State::announced);
}

// A conflicting A record for the host name renames the host to desk-2.local. and keeps the
// instance name.
TEST_F(ResponderTest, ConflictOnTheHostNameRenamesTheHost) {
  at(t0_);
  responder_.start(studio(), t0_);
  run_until(t0_ + 300ms);
  deliver(encode_response({record("desk.local.", dns_type::A, {192, 168, 1, 99}, 120)}));
  ASSERT_EQ(renames_.size(), 1u);
  EXPECT_EQ(renames_[0].instance_name, "Studio");
  EXPECT_EQ(renames_[0].host_name, "desk-2.local.");
}

// After announcing, a first conflict only sends the responder back to probing under the same name.
// A second conflict while probing leads to the rename.
TEST_F(ResponderTest, ConflictAfterAnnouncingProbesAgainBeforeRenaming) {
  start_and_announce();
  const auto rival = encode_response(
      {record("Studio._tovrin._tcp.local.", dns_type::SRV, srv_rdata(1234, "elsewhere.local."))});
  deliver(rival);
  EXPECT_EQ(responder_.state(), MdnsResponder::State::probing);
  EXPECT_TRUE(renames_.empty());
  run_until(transport_.now + 100ms);
  ASSERT_FALSE(transport_.sent.empty());
  EXPECT_EQ(transport_.sent[0].message.questions[0].name, name("Studio._tovrin._tcp.local."));
  deliver(rival);
  ASSERT_EQ(renames_.size(), 1u);
  EXPECT_EQ(renames_[0].instance_name, "Studio (2)");
}

// A response with the same SRV data in other letter case, one with TTL 0 and one from a port other
// than 5353 all leave the responder announced.
TEST_F(ResponderTest, IdenticalRecordsAndGoodbyesAreNoConflict) {
  start_and_announce();
  deliver(encode_response({record("studio._tovrin._tcp.local.", dns_type::SRV,
                                  srv_rdata(8080, "DESK.local."))}),
          IpAddress::v4(192, 168, 1, 20));
  deliver(encode_response(
      {record("Studio._tovrin._tcp.local.", dns_type::SRV, srv_rdata(1, "x.local."), 0)}));
  // A response from another port than 5353 is not a multicast DNS response at all.
  deliver(encode_response(
              {record("Studio._tovrin._tcp.local.", dns_type::SRV, srv_rdata(1, "x.local."))}),
          kPeer, 40000);
  EXPECT_EQ(responder_.state(), MdnsResponder::State::announced);
}

// A rival probe gets our TXT and SRV at once by multicast, even though it set the unicast-response
// bit.
TEST_F(ResponderTest, DefendsItsNamesAgainstAProbeAtOnceByMulticast) {
  start_and_announce();
  at(transport_.now + 10s);
  deliver(encode({{name("Studio._tovrin._tcp.local."), dns_type::ANY, kClassIn, true}}, {},
                 {record("Studio._tovrin._tcp.local.", dns_type::SRV, srv_rdata(1, "x.local."))}));
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_TRUE(transport_.sent[0].multicast);
  EXPECT_EQ(types(transport_.sent[0].message.answers),
            (std::vector<std::uint16_t>{dns_type::TXT, dns_type::SRV}));
}

// shut_down sends one response that repeats all five announced records with TTL 0. Once stopped,
// the responder ignores queries.
TEST_F(ResponderTest, GoodbyeCarriesEveryAnnouncedRecordWithTtlZero) {
  start_and_announce();
  responder_.shut_down();
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(transport_.sent[0].message.answers.size(), 5u);
  for (const auto& r : transport_.sent[0].message.answers) EXPECT_EQ(r.ttl, 0u);
  EXPECT_EQ(responder_.state(), MdnsResponder::State::stopped);
  deliver(encode({{name("desk.local."), dns_type::A, kClassIn, false}}));
  EXPECT_EQ(transport_.sent.size(), 1u);
}

// shut_down while still probing sends no goodbye.
TEST_F(ResponderTest, NothingAnnouncedMeansNoGoodbye) {
  at(t0_);
  responder_.start(studio(), t0_);
  run_until(t0_ + 300ms);
  transport_.sent.clear();
  responder_.shut_down();
  EXPECT_TRUE(transport_.sent.empty());
}

// With no addresses, the probe asks only about the instance name and not the host name. A separate
// responder is used because the fixture's link announces kOwnAddress.
TEST_F(ResponderTest, HostNameWithoutAddressesIsNeitherProbedNorDefended) {
  auto bare = studio();
  bare.addresses.clear();
  MdnsLink l = link();
  l.announced.clear();
  MdnsResponder responder(transport_, random_, {l});
  at(t0_);
  responder.start(bare, t0_);
  responder.handle_timers(t0_);
  ASSERT_EQ(transport_.sent.size(), 1u);
  ASSERT_EQ(transport_.sent[0].message.questions.size(), 1u);
  EXPECT_EQ(transport_.sent[0].message.questions[0].name, name("Studio._tovrin._tcp.local."));
}

// Each round lets the current probe start and then contradicts whatever instance name is current,
// so every round causes one rename. After kConflictBurst conflicts the next wakeup is 5s away, not
// the usual probe spacing.
TEST_F(ResponderTest, ManyConflictsInTenSecondsSlowProbingToOnceInFiveSeconds) {
  at(t0_);
  responder_.start(studio(), t0_);
  for (int i = 0; i < MdnsResponder::kConflictBurst; ++i) {
    run_until(transport_.now + 10ms);
    const std::string instance = responder_.service().instance_name;
    deliver(encode_response(
        {record(instance + "._tovrin._tcp.local.", dns_type::SRV, srv_rdata(1, "x.local."))}));
  }
  ASSERT_EQ(renames_.size(), static_cast<std::size_t>(MdnsResponder::kConflictBurst));
  EXPECT_EQ(renames_.back().instance_name, "Studio (16)");
  EXPECT_EQ(*responder_.next_wakeup(), transport_.now + 5s);
}

}  // namespace
}  // namespace tovrin::announcer
