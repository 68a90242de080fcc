/*
 * Tests the announcer's DNS-SD helpers: service type checks, building a service description or a
 * refusal reason, TXT encoding, conflict renaming, host label choice and lossy UTF-8 repair. Most
 * tests are table driven and loop over input and expected pairs with EXPECT, so one bad row does
 * not hide the others, and they stream the input so a failure names its row.
 */
#include "service_registration.h"

#include <gtest/gtest.h>

#include "host_name.h"

namespace tovrin::announcer {
namespace {

TEST(ServiceType, FollowsTheDnsSdRulesForServiceLabels) {
  const std::pair<const char*, bool> cases[] = {
      {"_tovrin._tcp.local.", true},    {"_http._udp.local.", true},
      {"_a-b2._tcp.local.", true},      {"_9p._tcp.local.", true},
      {"_tovrin._tcp.example.", false}, {"_tovrin._sctp.local.", false},
      {"_tovrin._tcp.local", false},    {"tovrin._tcp.local.", false},
      {"_._tcp.local.", false},         {"_123._tcp.local.", false},
      {"_-abc._tcp.local.", false},     {"_abc-._tcp.local.", false},
      {"_a--b._tcp.local.", false},     {"_sub._x._tcp.local.", false},
      {"._tcp.local.", false},
  };
  for (const auto& [type, ok] : cases) {
    // check_service_type returns an error only when the type is invalid, so an empty result means
    // the type was accepted.
    EXPECT_EQ(!check_service_type(type).has_value(), ok) << type;
  }
}

// Fixes the service type and port 80 so that refusal cases differ only in instance, host and TXT
// entries.
std::variant<ServiceDescription, std::string> describe(std::string instance, std::string host,
                                                       std::map<std::string, std::string> txt) {
  return describe_service("_tovrin._tcp.local.", std::move(instance), std::move(host), {}, 80,
                          std::move(txt));
}

TEST(ServiceDescription, RefusesWhatCannotBeAnnounced) {
  // An empty TXT key and a non-ASCII TXT value are both accepted; only the key is refused for
  // non-ASCII bytes below.
  EXPECT_TRUE(std::holds_alternative<ServiceDescription>(
      describe("Studio", "desk.local.", {{"", "x"}, {"host", "d\xc3\xa9sk"}})));
  const std::string too_long_value(300, 'v');
  // Each row pairs a result with a fragment that the refusal message must contain.
  const std::pair<std::variant<ServiceDescription, std::string>, const char*> refusals[] = {
      {describe("Studio", "desk.local.", {{"cl\xc3\xa9", "1"}}), "not ASCII"},
      {describe("Studio", "desk.local.", {{"k", too_long_value}}), "longer than 255"},
      {describe("", "desk.local.", {}), "instance name"},
      {describe(std::string(64, 'n'), "desk.local.", {}), "instance name"},
      {describe("Studio", ".local.", {}), "invalid host name"},
      {describe("Studio", std::string(64, 'h') + ".local.", {}), "invalid host name"},
  };
  for (const auto& [result, reason] : refusals) {
    // ASSERT ends the test on an accepted row, because std::get on the wrong alternative would
    // throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << reason;
    EXPECT_NE(std::get<std::string>(result).find(reason), std::string::npos)
        << std::get<std::string>(result);
  }
  std::map<std::string, std::string> many;
  // Each entry is well under 255 bytes, but 40 of them come to roughly 10 kB, so the refusal comes
  // from their total size.
  for (int i = 0; i < 40; ++i) many["key" + std::to_string(i)] = std::string(240, 'v');
  EXPECT_TRUE(std::holds_alternative<std::string>(describe("Studio", "desk.local.", many)));
}

TEST(ServiceDescription, TxtRecordEncoding) {
  // An empty map still encodes as one zero length byte.
  EXPECT_EQ(encode_txt({}), std::vector<std::uint8_t>{0});
  // Each entry is a length byte followed by "key=value". The map sorts the empty key first, and an
  // empty value keeps its '=', so "e" becomes 2, 'e', '='.
  EXPECT_EQ(encode_txt({{"a", "1"}, {"", "x"}, {"e", ""}}),
            (std::vector<std::uint8_t>{2, '=', 'x', 3, 'a', '=', '1', 2, 'e', '='}));
}

TEST(ConflictRenaming, CountsUpWithinOneLabel) {
  // Only a numeric suffix above 1 is counted up. "(1)" and "(x)" get a fresh " (2)". A 63-byte
  // name is cut to 59 bytes, so adding the 4-byte suffix gives 63 bytes again.
  const std::pair<std::string, std::string> instances[] = {
      {"Studio", "Studio (2)"},
      {"Studio (2)", "Studio (3)"},
      {"Studio (9)", "Studio (10)"},
      {"Studio (1)", "Studio (1) (2)"},
      {"Studio (x)", "Studio (x) (2)"},
      {std::string(63, 's'), std::string(59, 's') + " (2)"},
      // A cut never splits a UTF-8 sequence: 30 two-byte letters and a lone 'a'.
      {"a" +
           [] {
             std::string s;
             for (int i = 0; i < 31; ++i) s += "\xc3\xa9";
             return s;
           }(),
       "a" +
           [] {
             std::string s;
             for (int i = 0; i < 29; ++i) s += "\xc3\xa9";
             return s;
           }() +
           " (2)"},
  };
  for (const auto& [from, to] : instances) {
    EXPECT_EQ(next_instance_name(from), to) << from;
    // A renamed instance must never exceed one DNS label.
    EXPECT_LE(next_instance_name(from).size(), kMaxLabelLength);
  }
  // Host names count up with "-n" on the first label instead of " (n)".
  EXPECT_EQ(next_host_name("desk.local."), "desk-2.local.");
  EXPECT_EQ(next_host_name("desk-2.local."), "desk-3.local.");
  EXPECT_EQ(next_host_name("my-desk.local."), "my-desk-2.local.");
}

TEST(HostName, TxtHostWinsThenTheComputerNameThenNothing) {
  EXPECT_EQ(host_label({{"host", "desk"}}, "machine"), "desk");
  EXPECT_EQ(host_label({{"a", "1"}}, "machine"), "machine");
  EXPECT_EQ(host_label({}, std::nullopt), "");
  EXPECT_EQ(host_name_for("desk"), "desk.local.");
  // An empty label still yields ".local.", which describe_service refuses as an invalid host name.
  EXPECT_EQ(host_name_for(""), ".local.");
}

TEST(HostName, InvalidUtf8BecomesReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"d\xc3\xa9sk", "d\xc3\xa9sk"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xe2\x82", "\xef\xbf\xbd"},              // cut three-byte sequence: one replacement
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},  // overlong form
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
  };
  // A cut sequence yields one replacement, but overlong and surrogate forms are replaced byte by
  // byte, while valid four-byte sequences pass through unchanged.
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

}  // namespace
}  // namespace tovrin::announcer
