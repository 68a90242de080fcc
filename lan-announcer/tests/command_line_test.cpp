/*
 * Checks the three outcomes of parse_command_line: a usage request for bad argument grammar, an
 * error message for a bad port or interface address, and options with TXT pairs otherwise.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace tovrin::announcer {
namespace {

using Args = std::vector<std::string>;

// A valid argument list of the -R flag, instance name, service type, domain and port, with any
// extra arguments after it.
Args base(const Args& extra = {}, std::string port = "8080") {
  Args args = {"-R", "Studio", "_tovrin._tcp", "local", std::move(port)};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(CommandLine, BadGrammarAsksForTheUsageLine) {
  // No arguments, a lowercase flag, a missing port, and the flag placed after the instance name.
  const Args cases[] = {
      {},
      {"-r", "Studio", "_tovrin._tcp", "local", "8080"},
      {"-R", "Studio", "_tovrin._tcp", "local"},
      {"Studio", "-R", "_tovrin._tcp", "local", "8080"},
  };
  for (const auto& args : cases) {
    EXPECT_TRUE(std::holds_alternative<UsageRequested>(parse_command_line(args)))
        << ::testing::PrintToString(args);
  }
}

TEST(CommandLine, PortIsAnUnsignedSixteenBitDecimal) {
  // A single leading plus and leading zeros are accepted, and 0 is a valid port.
  const std::pair<const char*, int> good[] = {
      {"+80", 80}, {"0", 0}, {"65535", 65535}, {"00080", 80}};
  for (const auto& [text, value] : good) {
    const auto parsed = parse_command_line(base({}, text));
    ASSERT_TRUE(std::holds_alternative<PublisherOptions>(parsed)) << text;
    EXPECT_EQ(std::get<PublisherOptions>(parsed).port, value) << text;
  }
  // Each refusal names the text and a fixed reason: a minus sign, a second plus or whitespace
  // count as invalid digits, and 65536 counts as too large.
  const std::pair<const char*, const char*> bad[] = {
      {"80x", "invalid digit found in string"},
      {"", "cannot parse integer from empty string"},
      {"-1", "invalid digit found in string"},
      {"+", "invalid digit found in string"},
      {"++80", "invalid digit found in string"},
      {" 80", "invalid digit found in string"},
      {"65536", "number too large to fit in target type"},
      {"99999999999999999999", "number too large to fit in target type"},
  };
  for (const auto& [text, kind] : bad) {
    const auto parsed = parse_command_line(base({}, text));
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(parsed)) << text;
    EXPECT_EQ(std::get<CommandLineError>(parsed).message,
              "invalid port \"" + std::string(text) + "\": " + kind);
  }
}

TEST(CommandLine, OptionsAndTxtPairs) {
  struct Case {
    Args extra;
    std::optional<std::string> interface;
    std::map<std::string, std::string> txt;
  };
  // A trailing --interface with no value is ignored, and the last --interface wins. Arguments
  // without '=' are dropped, and a later equal key replaces an earlier one. Only the first '='
  // splits a pair, and "--interface=..." is just a TXT pair.
  const Case cases[] = {
      {{"--interface"}, std::nullopt, {}},
      {{"--interface", "10.0.0.1", "--interface", "10.0.0.2"}, "10.0.0.2", {}},
      {{"--interface", "fe80::1"}, "fe80::1", {}},
      {{"a=1", "a=2"}, std::nullopt, {{"a", "2"}}},
      {{"=x", "plain", "k=v=w", "e="}, std::nullopt, {{"", "x"}, {"k", "v=w"}, {"e", ""}}},
      {{"--interface=10.0.0.2"}, std::nullopt, {{"--interface", "10.0.0.2"}}},
      {{"host=desk", "--other"}, std::nullopt, {{"host", "desk"}}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_command_line(base(c.extra));
    ASSERT_TRUE(std::holds_alternative<PublisherOptions>(parsed))
        << ::testing::PrintToString(c.extra);
    const auto& options = std::get<PublisherOptions>(parsed);
    // The domain argument is appended to the type, with a trailing dot.
    EXPECT_EQ(options.service_type, "_tovrin._tcp.local.");
    EXPECT_EQ(options.instance_name, "Studio");
    EXPECT_EQ(options.interface_address ? std::optional(options.interface_address->to_string())
                                        : std::nullopt,
              c.interface);
    EXPECT_EQ(options.txt, c.txt) << ::testing::PrintToString(c.extra);
  }
}

TEST(CommandLine, BadInterfaceAddressIsAnError) {
  // Refused: too few octets, an octet above 255, a zone suffix, a host name, empty text and
  // trailing space.
  for (const char* text : {"10.0.0", "10.0.0.256", "fe80::1%eth0", "localhost", "", "010.0.0.1 "}) {
    const auto parsed = parse_command_line(base({"--interface", text}));
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(parsed)) << text;
    EXPECT_EQ(std::get<CommandLineError>(parsed).message,
              "invalid IP address \"" + std::string(text) + "\"");
  }
}

}  // namespace
}  // namespace tovrin::announcer
