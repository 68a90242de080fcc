/*
 * Tests the DNS message parser against malformed input and checks the ParseError that each refusal
 * reports. It then checks that valid messages parse and that MessageWriter output compresses and
 * reads back. It also checks that the writer refuses what exceeds its size limit, and how DnsName
 * compares and rejects text. Messages are built by hand from header(), operator+ and the fixed
 * tails.
 */
#include "dns_packet.h"

#include <gtest/gtest.h>

namespace tovrin::announcer {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a twelve-byte header with each count stored high byte first; its fixed flags byte makes
// every message a response, as the flags test confirms with is_response().
Bytes header(std::uint16_t qd, std::uint16_t an, std::uint16_t ns = 0, std::uint16_t ar = 0) {
  return {0,
          0,
          0x84,
          0,
          static_cast<std::uint8_t>(qd >> 8),
          static_cast<std::uint8_t>(qd),
          static_cast<std::uint8_t>(an >> 8),
          static_cast<std::uint8_t>(an),
          static_cast<std::uint8_t>(ns >> 8),
          static_cast<std::uint8_t>(ns),
          static_cast<std::uint8_t>(ar >> 8),
          static_cast<std::uint8_t>(ar)};
}

// Takes the left side by value so it can append to it and return it.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kQuestionTail = {0, 1, 0, 1};                                 // type A, class IN
const Bytes kRecordTail = {0, 1, 0, 1, 0, 0, 0, 120, 0, 4, 10, 0, 0, 1};  // A 10.0.0.1

// One unknown record whose rdata holds a root name followed by `depth` pointers, each to the
// one before it, then an A record whose name points at the last of them.
Bytes pointer_chain(int depth) {
  // 12 header bytes, one byte for the root name, and ten fixed bytes for type, class, TTL and
  // rdata length.
  const std::size_t rdata_start = 12 + 1 + 10;
  Bytes rdata = {0};
  for (int k = 0; k < depth; ++k) {
    // Each pointer targets the one before it, and the first targets the root byte: k = 0 points at
    // 23, k = 1 at 24, k = 2 at 26.
    const std::size_t target = k == 0 ? rdata_start : rdata_start + 1 + 2 * (k - 1);
    rdata.push_back(static_cast<std::uint8_t>(0xc0 | (target >> 8)));
    rdata.push_back(static_cast<std::uint8_t>(target));
  }
  // Offset of the last pointer; for depth 40 it is 23 + 1 + 78 = 102, which fits in the low byte.
  const std::size_t last = rdata_start + 1 + 2 * (depth - 1);
  Bytes first = Bytes{0, 0, 99, 0, 1, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(rdata.size())};
  return header(0, 2) + first + rdata +
         Bytes{static_cast<std::uint8_t>(0xc0 | (last >> 8)), static_cast<std::uint8_t>(last)} +
         kRecordTail;
}

// Each label takes 64 bytes on the wire, so five labels plus the root make 321 bytes, over the 255
// limit.
Bytes long_name(int labels) {
  Bytes name;
  for (int i = 0; i < labels; ++i) {
    name.push_back(63);
    name.insert(name.end(), 63, 'x');
  }
  name.push_back(0);
  return name;
}

struct HostileCase {
  const char* label;
  Bytes packet;
  ParseError expected;
};

TEST(DnsPacketParser, RefusesHostilePackets) {
  // Each case isolates one check; a chain of depth 40 is refused while depth 20 parses in the next
  // test, so the parser's cap lies between those depths.
  const HostileCase cases[] = {
      {"empty", {}, ParseError::too_short},
      {"header cut short", Bytes(11, 0), ParseError::too_short},
      {"larger than any multicast DNS message", header(0, 0) + Bytes(9000, 0),
       ParseError::too_long},
      {"question count beyond the data", header(1, 0), ParseError::counts_exceed_data},
      {"record count beyond the data", header(0, 0xffff) + Bytes(40, 0),
       ParseError::counts_exceed_data},
      {"all counts at maximum", header(0xffff, 0xffff, 0xffff, 0xffff) + Bytes(100, 0),
       ParseError::counts_exceed_data},
      {"pointer to itself", header(1, 0) + Bytes{0xc0, 12} + kQuestionTail, ParseError::bad_name},
      {"pointer forward", header(1, 0) + Bytes{0xc0, 18, 0, 0, 0} + kQuestionTail,
       ParseError::bad_name},
      {"pointer back into its own name", header(1, 0) + Bytes{1, 'a', 0xc0, 12} + kQuestionTail,
       ParseError::bad_name},
      {"pointer cut in half", header(1, 0) + Bytes{1, 'a', 1, 'b', 0xc0}, ParseError::bad_name},
      {"pointer chain too deep", pointer_chain(40), ParseError::bad_name},
      {"name longer than 255 bytes", header(1, 0) + long_name(5) + kQuestionTail,
       ParseError::bad_name},
      {"label runs past the end", header(1, 0) + Bytes{63, 'a', 'b', 0, 0, 0},
       ParseError::bad_name},
      {"reserved label type", header(1, 0) + Bytes{0x40, 'a', 0} + kQuestionTail,
       ParseError::bad_name},
      {"question without type and class", header(1, 0) + Bytes{1, 'a', 0, 0, 1},
       ParseError::truncated_question},
      {"record without its fixed fields", header(0, 1) + Bytes{1, 'a', 0, 0, 1, 0, 1, 0, 0, 0, 0},
       ParseError::truncated_record},
      {"rdata length past the end",
       header(0, 1) + Bytes{0, 0, 1, 0, 1, 0, 0, 0, 120, 0xff, 0xff, 1, 2},
       ParseError::truncated_record},
      {"SRV rdata too short for its fixed part",
       header(0, 1) + Bytes{0, 0, 33, 0, 1, 0, 0, 0, 120, 0, 3, 0, 0, 0}, ParseError::bad_rdata},
      {"PTR name longer than its rdata",
       header(0, 1) + Bytes{0, 0, 12, 0, 1, 0, 0, 0, 120, 0, 2, 3, 'a', 'b', 'c', 0},
       ParseError::bad_rdata},
      {"PTR rdata pointing forward",
       header(0, 1) + Bytes{0, 0, 12, 0, 1, 0, 0, 0, 120, 0, 2, 0xc0, 30}, ParseError::bad_rdata},
  };
  for (const auto& c : cases) {
    ParseError error = ParseError::none;
    // The parser returns a false result and reports the reason through the out-parameter.
    EXPECT_FALSE(parse_dns_message(c.packet, &error)) << c.label;
    EXPECT_EQ(error, c.expected) << c.label;
  }
}

TEST(DnsPacketParser, FollowsBackwardPointerChainsWithinTheCap) {
  const auto message = parse_dns_message(pointer_chain(20));
  ASSERT_TRUE(message);
  ASSERT_EQ(message->answers.size(), 2u);
  // The chain ends at the root byte, so the A record's name is the root name.
  EXPECT_TRUE(message->answers[1].name.empty());
  EXPECT_EQ(message->answers[1].rdata, (Bytes{10, 0, 0, 1}));
}

TEST(DnsPacketParser, ReadsFlagsBitsAndExpandsNamesInRdata) {
  // PTR whose target ends in a pointer to the question's "_x._tcp.local".
  const Bytes packet =
      header(1, 1) +
      Bytes{2, '_', 'x', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 12, 0x80, 1} +
      Bytes{0xc0, 12, 0, 12, 0x80, 1, 0, 0, 0x11, 0x94, 0, 5, 2, 'h', 'i', 0xc0, 12};
  const auto message = parse_dns_message(packet);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->is_response());
  EXPECT_TRUE(message->questions[0].unicast_response);
  EXPECT_EQ(message->questions[0].qclass, kClassIn);
  const auto& ptr = message->answers[0];
  EXPECT_TRUE(ptr.cache_flush);
  EXPECT_EQ(ptr.ttl, 4500u);
  EXPECT_EQ(rdata_name(ptr), DnsName::from_dotted("hi._x._tcp.local."));
}

TEST(MessageWriter, CompressesRepeatedSuffixesAndReadsBack) {
  ResourceRecord ptr;
  ptr.name = *DnsName::from_dotted("_tovrin._tcp.local.");
  ptr.type = dns_type::PTR;
  ptr.ttl = 4500;
  DnsName::from_dotted("Studio._tovrin._tcp.local.")->append_wire(ptr.rdata);
  ResourceRecord srv;
  srv.name = *DnsName::from_dotted("Studio._TOVRIN._tcp.local.");
  srv.type = dns_type::SRV;
  srv.cache_flush = true;
  srv.ttl = 4500;
  srv.rdata = {0, 0, 0, 0, 0x1f, 0x90};
  DnsName::from_dotted("desk.local.")->append_wire(srv.rdata);

  MessageWriter writer(0, kFlagResponse);
  ASSERT_TRUE(writer.add_answer(ptr));
  ASSERT_TRUE(writer.add_answer(srv));
  const Bytes bytes = writer.finish();
  // Uncompressed the two records would need 12 + 2 * 10 + 20 + 27 + 27 + 6 + 12 bytes.
  EXPECT_LT(bytes.size(), 90u);
  const auto message = parse_dns_message(bytes);
  ASSERT_TRUE(message);
  ASSERT_EQ(message->answers.size(), 2u);
  EXPECT_TRUE(same_record(message->answers[0], ptr));
  EXPECT_TRUE(same_record(message->answers[1], srv));
  EXPECT_TRUE(message->answers[1].cache_flush);
}

TEST(MessageWriter, RefusesWhatDoesNotFitAndStaysValid) {
  ResourceRecord txt;
  txt.name = *DnsName::from_dotted("a.local.");
  txt.type = dns_type::TXT;
  txt.rdata = Bytes(300, 'x');
  // With a 512-byte limit, one 300-byte TXT record fits but a second one does not.
  MessageWriter writer(0, kFlagResponse, 512);
  EXPECT_TRUE(writer.add_answer(txt));
  EXPECT_FALSE(writer.add_answer(txt));
  EXPECT_FALSE(writer.add_question(
      {*DnsName::from_dotted("a.local."), dns_type::A, kClassIn, false}));  // questions come first
  // Refused additions leave the writer's output parseable, with only the first answer in it.
  const auto message = parse_dns_message(writer.finish());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->answers.size(), 1u);
}

TEST(DnsName, ComparesAsciiCaseInsensitivelyAndRefusesBadText) {
  // The trailing dot is optional and ASCII case is ignored.
  EXPECT_EQ(*DnsName::from_dotted("Desk.LOCAL."), *DnsName::from_dotted("desk.local"));
  EXPECT_FALSE(*DnsName::from_dotted("d\xc3\xa9sk.local.") ==
               *DnsName::from_dotted("D\xc3\x89SK.local."));  // no folding beyond ASCII
  // Refused: an empty first label, an empty label inside the name, dots only, and a 64-byte label.
  for (const std::string& bad : {std::string(".local."), std::string("a..local."),
                                 std::string(".."), std::string(64, 'x') + ".local."}) {
    EXPECT_FALSE(DnsName::from_dotted(bad)) << bad;
  }
}

}  // namespace
}  // namespace tovrin::announcer
